#include "app/records/control_command.hpp"

#include <nlohmann/json.hpp>

#include "support/json_record.hpp"

namespace tessaline::records {
namespace {

using namespace command;

// The fields of each struct variant in order, unknown keys skipped; the descriptions name the variant.
template <typename Variant> const JsonRecord<Variant>& variant_record();

#define TESSALINE_VARIANT_RECORD(Type, elements, ...)                                                                  \
  template <> const JsonRecord<Type>& variant_record<Type>() {                                                         \
    static const JsonRecord<Type> record{"struct variant ControlCommand::" #Type,                                      \
                                         "struct variant ControlCommand::" #Type " with " elements,                    \
                                         UnknownFields::skip,                                                          \
                                         {__VA_ARGS__}};                                                               \
    return record;                                                                                                     \
  }

TESSALINE_VARIANT_RECORD(SelectForRevision, "2 elements", json_field("id", &SelectForRevision::id, read_json_string),
                         json_field("connection_revision", &SelectForRevision::connection_revision, read_json_u64))
TESSALINE_VARIANT_RECORD(CancelPending, "2 elements", json_field("id", &CancelPending::id, read_json_string),
                         json_field("connection_revision", &CancelPending::connection_revision, read_json_u64))
TESSALINE_VARIANT_RECORD(DisconnectForRevision, "1 element",
                         json_field("connection_revision", &DisconnectForRevision::connection_revision, read_json_u64))
TESSALINE_VARIANT_RECORD(ForgetForRevision, "1 element",
                         json_field("connection_revision", &ForgetForRevision::connection_revision, read_json_u64))
TESSALINE_VARIANT_RECORD(SelectBluetoothDevice, "1 element",
                         json_field("id", &SelectBluetoothDevice::id, read_json_string))
TESSALINE_VARIANT_RECORD(RefreshDiscoveryForRevision, "1 element",
                         json_field("connection_revision", &RefreshDiscoveryForRevision::connection_revision,
                                    read_json_u64))
TESSALINE_VARIANT_RECORD(RetryTransportsForRevision, "1 element",
                         json_field("connection_revision", &RetryTransportsForRevision::connection_revision,
                                    read_json_u64))
TESSALINE_VARIANT_RECORD(ConfirmPairingForAttempt, "1 element",
                         json_field("attempt_id", &ConfirmPairingForAttempt::attempt_id, read_json_string))
TESSALINE_VARIANT_RECORD(CancelPairingForAttempt, "1 element",
                         json_field("attempt_id", &CancelPairingForAttempt::attempt_id, read_json_string))
TESSALINE_VARIANT_RECORD(ForgetDevice, "1 element", json_field("endpoint", &ForgetDevice::endpoint, read_json_string))
TESSALINE_VARIANT_RECORD(PublishUpdateState, "1 element",
                         json_field("state", &PublishUpdateState::state, records::read_published_update_state))

#undef TESSALINE_VARIANT_RECORD

template <typename T> constexpr bool is_unit_variant = std::is_empty_v<T>;

// The alternative at `index`, built from the bare name (unit variants only) or from the tagged content.
template <std::size_t Index = 0> JsonRead<ControlCommand> bare_command(std::size_t index) {
  if constexpr (Index < std::variant_size_v<ControlCommand>) {
    using Type = std::variant_alternative_t<Index, ControlCommand>;
    if (index != Index)
      return bare_command<Index + 1>(index);
    if constexpr (is_unit_variant<Type>)
      return ControlCommand{std::in_place_index<Index>};
    else
      return std::unexpected(invalid_type("unit variant", "struct variant"));
  } else {
    return std::unexpected(invalid_type("unit variant", "struct variant"));
  }
}

template <std::size_t Index = 0> JsonRead<ControlCommand> tagged_command(std::size_t index, JsonReader& reader) {
  if constexpr (Index < std::variant_size_v<ControlCommand>) {
    using Type = std::variant_alternative_t<Index, ControlCommand>;
    if (index != Index)
      return tagged_command<Index + 1>(index, reader);
    if constexpr (is_unit_variant<Type>) {
      if (auto unit = reader.read_unit(); !unit)
        return std::unexpected(unit.error());
      return ControlCommand{std::in_place_index<Index>};
    } else {
      auto fields = read_record(reader, variant_record<Type>());
      if (!fields)
        return std::unexpected(fields.error());
      return ControlCommand{std::in_place_index<Index>, std::move(*fields)};
    }
  } else {
    return std::unexpected(invalid_type("unit variant", "struct variant"));
  }
}

using Json = nlohmann::ordered_json;

Json fields_json(const SelectForRevision& c) {
  return Json{{"id", c.id}, {"connection_revision", c.connection_revision}};
}
Json fields_json(const CancelPending& c) { return Json{{"id", c.id}, {"connection_revision", c.connection_revision}}; }
Json fields_json(const DisconnectForRevision& c) { return Json{{"connection_revision", c.connection_revision}}; }
Json fields_json(const ForgetForRevision& c) { return Json{{"connection_revision", c.connection_revision}}; }
Json fields_json(const SelectBluetoothDevice& c) { return Json{{"id", c.id}}; }
Json fields_json(const RefreshDiscoveryForRevision& c) { return Json{{"connection_revision", c.connection_revision}}; }
Json fields_json(const RetryTransportsForRevision& c) { return Json{{"connection_revision", c.connection_revision}}; }
Json fields_json(const ConfirmPairingForAttempt& c) { return Json{{"attempt_id", c.attempt_id}}; }
Json fields_json(const CancelPairingForAttempt& c) { return Json{{"attempt_id", c.attempt_id}}; }
Json fields_json(const ForgetDevice& c) { return Json{{"endpoint", c.endpoint}}; }
Json fields_json(const PublishUpdateState& c) {
  return Json{{"state", Json::parse(records::serialize_published_update_state(c.state))}};
}

} // namespace

std::string_view control_command_name(const ControlCommand& command) { return control_command_names[command.index()]; }

JsonRead<ControlCommand> read_control_command(JsonReader& reader) {
  return reader.read_tagged<ControlCommand>(
      control_command_names, [](std::size_t index) { return bare_command(index); },
      [](std::size_t index, JsonReader& inner) { return tagged_command(index, inner); });
}

std::string serialize_control_command(const ControlCommand& command) {
  const Json out = std::visit(
      [&](const auto& fields) -> Json {
        using Type = std::decay_t<decltype(fields)>;
        if constexpr (is_unit_variant<Type>)
          return Json(control_command_name(command));
        else
          return Json{{control_command_name(command), fields_json(fields)}};
      },
      command);
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace tessaline::records
