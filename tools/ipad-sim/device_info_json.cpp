#include "tools/ipad-sim/device_info_json.hpp"

#include <nlohmann/json.hpp>

namespace tessaline::ipad_sim {

std::string encode_device_info(const protocol::DeviceInfo& info) {
  nlohmann::ordered_json body;
  body["modelIdentifier"] = info.model_identifier;
  body["storageGB"] = info.storage_gb;
  if (info.os_version)
    body["osVersion"] = *info.os_version;
  if (info.battery_level)
    body["batteryLevel"] = *info.battery_level;
  if (info.is_charging)
    body["isCharging"] = *info.is_charging;
  // Replacing invalid UTF-8 keeps a hand-written model name from throwing; the receiver sees what was meant.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

protocol::DeviceInfo default_device_info() {
  protocol::DeviceInfo info;
  info.model_identifier = "iPad8,11";
  info.storage_gb = 256;
  info.os_version = "17.5";
  info.battery_level = 0.75f;
  info.is_charging = false;
  return info;
}

} // namespace tessaline::ipad_sim
