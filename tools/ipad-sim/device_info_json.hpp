#pragma once

#include <string>

#include "transport/protocol/device_info.hpp"

namespace tessaline::ipad_sim {

// The iPad's DeviceInfo body: a compact JSON object, keys in the record's order (modelIdentifier, storageGB,
// osVersion, batteryLevel, isCharging), absent optional fields left out.
std::string encode_device_info(const protocol::DeviceInfo& info);

// What the simulated iPad reports by default: a 12.9-inch iPad Pro (4th generation).
protocol::DeviceInfo default_device_info();

} // namespace tessaline::ipad_sim
