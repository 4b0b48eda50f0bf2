#include "app/records/request_time.hpp"

namespace tessaline::records {

RequestTime RequestTime::from_readings(std::int64_t unix_millis, std::optional<std::int64_t> counter) {
  return RequestTime{unix_millis < 0 ? 0 : static_cast<std::uint64_t>(unix_millis), counter};
}

RequestTime RequestTime::now(const Clock& clock) {
  const std::int64_t wall = clock.unix_millis();
  return from_readings(wall, clock.try_performance_counter());
}

void write_request_time(nlohmann::ordered_json& object, const RequestTime& time) {
  object["requested_at_unix_ms"] = time.requested_at_unix_ms;
  if (time.performance_counter)
    object["performance_counter"] = *time.performance_counter;
}

nlohmann::ordered_json request_time_json(const RequestTime& time) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  write_request_time(object, time);
  return object;
}

const std::vector<JsonField<RequestTime>>& request_time_fields() {
  static const std::vector<JsonField<RequestTime>> fields = {
      json_field("requested_at_unix_ms", &RequestTime::requested_at_unix_ms, read_json_u64),
      json_optional_field("performance_counter", &RequestTime::performance_counter, read_json_i64),
  };
  return fields;
}

const JsonRecord<RequestTime>& request_time_record() {
  // The array form may stop after the time: a counter left out is absent, as in the object form.
  static const JsonRecord<RequestTime> record{"struct RequestTime", "struct RequestTime with 2 elements",
                                              UnknownFields::skip, request_time_fields(),
                                              ShortArrays::default_optional_tail};
  return record;
}

JsonRead<RequestTime> read_request_time(JsonReader& reader) { return read_record(reader, request_time_record()); }

} // namespace tessaline::records
