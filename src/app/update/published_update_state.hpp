#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "app/update/update_info.hpp"

namespace tessaline::update {

// The outcome of the last successful update check, as status.json carries it under "update_state".
struct PublishedUpdateState {
  // No newer version.
  struct Current {
    std::uint64_t checked_at_unix_secs = 0;
    bool operator==(const Current&) const = default;
  };
  // A newer version for this installation.
  struct Available {
    std::uint64_t checked_at_unix_secs = 0;
    UpdateInfo update;
    bool operator==(const Available&) const = default;
  };
  std::variant<Current, Available> state;
  bool operator==(const PublishedUpdateState&) const = default;
};

// Compact JSON, the variant's name as the only key: {"Current":{"checked_at_unix_secs":N}} or
// {"Available":{"checked_at_unix_secs":N,"update":{"version":"…","download_url":"…"}}}.
std::string serialize_published_update_state(const PublishedUpdateState& state);

} // namespace tessaline::update
