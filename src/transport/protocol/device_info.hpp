#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "support/result.hpp"
#include "support/strict_json_reader.hpp"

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

// The whole body is one JSON value: an object (unknown keys skipped) or an array of the five
// values in order (at least two; later ones may be left out). Fails with the strict JSON reader's
// text, position included.
Result<DeviceInfo> decode_device_info(std::span<const std::uint8_t> body);
// The same value where it stands inside a larger document (the receiver's status record).
JsonRead<DeviceInfo> read_device_info(JsonReader& reader);

} // namespace tessaline::protocol
