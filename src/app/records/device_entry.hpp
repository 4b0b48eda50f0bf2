#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaline::records {

// One row of a device list: a discovered iPad or a trusted one.
struct DeviceEntry {
  std::string id; // selection key: an endpoint text for Wi-Fi iPads, the device's own key otherwise
  std::string name;
  std::optional<std::int16_t> rssi;
  bool trusted = false;
  std::optional<std::uint32_t> short_id;
  std::optional<std::uint16_t> compact_short_id;
  bool busy = false;
  bool wired = false;

  bool operator==(const DeviceEntry&) const = default;
};

} // namespace tessaline::records
