/*
 * Drives the Wi-Fi manager in a fixed order: fresh discovery is taken before connecting, and a
 * disconnect is recorded before the session ends.
 */
#include "app/core/wifi_schedule.hpp"

#include <algorithm>
#include <iterator>

#include <spdlog/spdlog.h>

namespace tessaline::core {

std::vector<records::DeviceEntry> bluetooth_rows(std::span<const records::DeviceEntry> known_devices) {
  std::vector<records::DeviceEntry> rows;
  std::copy_if(known_devices.begin(), known_devices.end(), std::back_inserter(rows),
               [](const records::DeviceEntry& device) { return !device.wired; });
  return rows;
}

// Both tests are needed: "wifi-lab:a" has a hyphen where "wifi:" has its colon.
bool is_wifi_device_id(std::string_view id) { return id.starts_with("wifi:") || id.starts_with("wifi-lab:"); }

bool run_wifi_step(WifiManager& wifi, bool may_connect) {
  if (!wifi.is_ready())
    return false;
  const bool taken = wifi.discovery_changed();
  if (taken)
    wifi.take_discovery();
  // Runs even when nothing was taken; the result reports discovery only, not a connection.
  if (may_connect)
    wifi.auto_connect(std::nullopt);
  return taken;
}

void publish_wifi_availability(WifiManager& wifi, records::StatusRecord& record) {
  record.wifi_available = wifi.wifi_available();
  record.wifi_access_denied = wifi.access_denied();
}

void end_wifi_session(WifiManager& wifi) {
  // With both arguments empty the manager goes by the session's own peer. A failure is only
  // logged, and the session still ends.
  if (auto recorded = wifi.record_wifi_disconnect(std::nullopt, std::nullopt); !recorded)
    spdlog::warn("[trust] could not record disconnect: {}", recorded.error().message);
  wifi.disconnect_session();
}

} // namespace tessaline::core
