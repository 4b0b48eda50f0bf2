#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/clock.hpp"
#include "support/json_record.hpp"

namespace tessaline::records {

// When a command was made: wall-clock Unix milliseconds, and the performance counter read right after them so
// that requests of one session keep their order even when the wall clock jumps.
struct RequestTime {
  std::uint64_t requested_at_unix_ms = 0;
  std::optional<std::int64_t> performance_counter; // absent when the counter could not be read

  // Reads the wall clock first, then the counter; a counter that cannot be read leaves it absent. Never fails.
  static RequestTime now(const Clock& clock = system_clock());
  // A wall-clock reading before 1970 counts as 0.
  static RequestTime from_readings(std::int64_t unix_millis, std::optional<std::int64_t> counter);

  bool operator==(const RequestTime&) const = default;
};

// Adds `requested_at_unix_ms` and, only when present, `performance_counter` to a JSON object (the request's own
// top level, or an object of their own).
void write_request_time(nlohmann::ordered_json& object, const RequestTime& time);
nlohmann::ordered_json request_time_json(const RequestTime& time);

// The stamp's two fields, for records that keep them flat beside their own (see embed_fields). Keys other than
// these two are left to the enclosing record.
const std::vector<JsonField<RequestTime>>& request_time_fields();
// The stamp as an object of its own ("struct RequestTime"); other keys are skipped.
const JsonRecord<RequestTime>& request_time_record();
JsonRead<RequestTime> read_request_time(JsonReader& reader);

} // namespace tessaline::records
