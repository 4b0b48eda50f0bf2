#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/records/control_command.hpp"
#include "app/records/request_time.hpp"
#include "support/result.hpp"

namespace tessaline::records {

// One request that the settings window left in the control-request inbox: when it was made, and what to do.
struct ControlRequest {
  RequestTime time;
  ControlCommand command;

  bool operator==(const ControlRequest&) const = default;
};

// A request file's content: {"requested_at_unix_ms": n, "performance_counter": n (optional), "command": …} as one
// JSON object, the time flat beside the command; unknown keys are skipped. Nothing but whitespace may follow.
Result<ControlRequest> parse_command_envelope(std::string_view bytes);

// The form the settings program writes: the keys in that order, compact.
std::string serialize_command_envelope(const ControlRequest& request);

// The name the settings program gives a request file: the request time (20 digits), its process id (10 digits) and
// its per-process sequence number (20 digits), joined by "-", with ".json"; names sort by request time.
std::string control_request_file_name(std::uint64_t requested_at_unix_ms, std::uint32_t process_id,
                                      std::uint64_t sequence);

} // namespace tessaline::records
