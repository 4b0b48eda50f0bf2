#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "transport/protocol/control_kind.hpp"

namespace tessaline::protocol {

// A region as fractions of a surface: the same four values as the configuration's RectConfig,
// which lives above this library and is copied in by the coordinator.
struct AreaRegion {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
  bool operator==(const AreaRegion&) const = default;
};

// What the iPad app draws as the area that accepts input.
struct ActiveArea {
  AreaRegion ipad_region;
  AreaRegion display_region;
  std::optional<bool> finger_tap_enabled;
  std::optional<bool> finger_scroll_enabled;
  std::optional<std::string> host_name;
  std::optional<std::string> host_platform;
  bool operator==(const ActiveArea&) const = default;
};

// The JSON for an ActiveArea within `budget` bytes: the ATT write overhead and the message framing
// leave min(max(max_pdu - 3, 0), 512) - 26 bytes, never below 0.
std::size_t active_area_budget(std::size_t max_pdu);

// The ActiveArea kind and its JSON, keys in a fixed order. With `limit_to_link` (Bluetooth LE, with
// the session's maximum PDU, 0 when unknown) a JSON longer than the budget is written again
// without hostName and hostPlatform, whatever its length then. Fails with the JSON writer's
// error, e.g. for a host name that is not UTF-8.
Result<std::pair<ControlKind, std::vector<std::uint8_t>>>
build_active_area_body(const ActiveArea& area, bool limit_to_link, std::size_t max_pdu);

} // namespace tessaline::protocol
