#include "app/records/control_request.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/json_record.hpp"

namespace tessaline::records {
namespace {

const JsonRecord<ControlRequest>& envelope_record() {
  static const JsonRecord<ControlRequest> record = [] {
    JsonRecord<ControlRequest> shape{
        "struct CommandEnvelope", "struct CommandEnvelope with 3 elements", UnknownFields::skip, {}};
    embed_fields(shape.fields, &ControlRequest::time, request_time_fields());
    shape.fields.push_back(json_field("command", &ControlRequest::command, read_control_command));
    return shape;
  }();
  return record;
}

// A request file is one object; the array form of a record is not a request.
JsonRead<ControlRequest> read_envelope(JsonReader& reader) {
  if (const auto next = reader.peek_whitespace(); next && *next != '{')
    return std::unexpected(reader.peek_invalid_type("struct CommandEnvelope"));
  return read_record(reader, envelope_record());
}

} // namespace

Result<ControlRequest> parse_command_envelope(std::string_view bytes) { return parse_json(bytes, read_envelope); }

std::string serialize_command_envelope(const ControlRequest& request) {
  nlohmann::ordered_json out = request_time_json(request.time);
  out["command"] = nlohmann::ordered_json::parse(serialize_control_command(request.command));
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string control_request_file_name(std::uint64_t requested_at_unix_ms, std::uint32_t process_id,
                                      std::uint64_t sequence) {
  return fmt::format("{:020}-{:010}-{:020}.json", requested_at_unix_ms, process_id, sequence);
}

} // namespace tessaline::records
