#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaline::protocol {

// What the iPad tells about itself, fields in the order of the array form.
struct DeviceInfo {
  std::string model_identifier;
  std::int32_t storage_gb = 0;
  std::optional<std::string> os_version;
  std::optional<float> battery_level;
  std::optional<bool> is_charging;
  bool operator==(const DeviceInfo&) const = default;
};

} // namespace tessaline::protocol
