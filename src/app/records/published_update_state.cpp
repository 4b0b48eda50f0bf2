#include "app/records/published_update_state.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json_record.hpp"

namespace tessaline::records {
namespace {

constexpr std::array<std::string_view, 2> variant_names{"Current", "Available"};

using Current = PublishedUpdateState::Current;
using Available = PublishedUpdateState::Available;

const JsonRecord<Current>& current_record() {
  static const JsonRecord<Current> record{
      "struct variant PublishedUpdateState::Current",
      "struct variant PublishedUpdateState::Current with 1 element",
      UnknownFields::skip,
      {json_field("checked_at_unix_secs", &Current::checked_at_unix_secs, read_json_u64)}};
  return record;
}

const JsonRecord<Available>& available_record() {
  static const JsonRecord<Available> record{
      "struct variant PublishedUpdateState::Available",
      "struct variant PublishedUpdateState::Available with 2 elements",
      UnknownFields::skip,
      {json_field("checked_at_unix_secs", &Available::checked_at_unix_secs, read_json_u64),
       json_field("update", &Available::update, read_update_info)}};
  return record;
}

} // namespace

std::string serialize_published_update_state(const PublishedUpdateState& state) {
  using Json = nlohmann::ordered_json;
  Json out = Json::object();
  if (const auto* current = std::get_if<Current>(&state.value)) {
    out["Current"] = Json{{"checked_at_unix_secs", current->checked_at_unix_secs}};
  } else {
    const auto& available = std::get<Available>(state.value);
    out["Available"] =
        Json{{"checked_at_unix_secs", available.checked_at_unix_secs},
             {"update", Json{{"version", available.update.version}, {"download_url", available.update.download_url}}}};
  }
  // Texts reach this record through the strict reader or the manifest check and are valid UTF-8; replacing keeps
  // a stray byte from throwing.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonRead<PublishedUpdateState> read_published_update_state(JsonReader& reader) {
  return reader.read_tagged<PublishedUpdateState>(
      variant_names,
      [](std::size_t) -> JsonRead<PublishedUpdateState> {
        return std::unexpected(invalid_type("unit variant", "struct variant"));
      },
      [](std::size_t index, JsonReader& inner) -> JsonRead<PublishedUpdateState> {
        if (index == 0) {
          auto current = read_record(inner, current_record());
          if (!current)
            return std::unexpected(current.error());
          return PublishedUpdateState{*current};
        }
        auto available = read_record(inner, available_record());
        if (!available)
          return std::unexpected(available.error());
        return PublishedUpdateState{std::move(*available)};
      });
}

} // namespace tessaline::records
