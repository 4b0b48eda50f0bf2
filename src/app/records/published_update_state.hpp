#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "app/records/update_info.hpp"
#include "support/strict_json_reader.hpp"

namespace tessaline::records {

// No newer version at the time of the check.
struct CurrentUpdateState {
  std::uint64_t checked_at_unix_secs = 0;
  bool operator==(const CurrentUpdateState&) const = default;
};
// A newer version for this installation.
struct AvailableUpdateState {
  std::uint64_t checked_at_unix_secs = 0;
  UpdateInfo update;
  bool operator==(const AvailableUpdateState&) const = default;
};

// The outcome of the last successful update check, as the receiver publishes it in its status and the settings
// window hands it to the receiver.
struct PublishedUpdateState {
  using Current = CurrentUpdateState;
  using Available = AvailableUpdateState;

  std::variant<Current, Available> value;
  bool operator==(const PublishedUpdateState&) const = default;
};

// {"Current":{"checked_at_unix_secs":n}} or {"Available":{"checked_at_unix_secs":n,"update":{"version":v,
// "download_url":u}}}, compact, keys in this order.
std::string serialize_published_update_state(const PublishedUpdateState& state);

// The tagged object above; each variant's fields as an object (unknown keys skipped) or as an array in field
// order. A bare variant name is an invalid type, an unknown name an unknown variant listing `Current` and
// `Available`.
JsonRead<PublishedUpdateState> read_published_update_state(JsonReader& reader);

} // namespace tessaline::records
