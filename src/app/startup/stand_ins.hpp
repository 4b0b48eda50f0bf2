#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/desktop_shell_services.hpp"
#include "app/core/wifi_manager.hpp"
#include "transport/core/transport.hpp"

// The receiver's pieces where this machine offers little: no Bluetooth radio, no Wi-Fi discovery. Each sits behind
// the coordinator's interface for it.
namespace tessaline::startup {

// A Bluetooth LE transport for a PC without a radio: every session start fails with "no Bluetooth radio".
std::shared_ptr<const transport::Transport> no_radio_bluetooth_transport();

// A Wi-Fi manager that discovers nothing and never becomes ready.
std::unique_ptr<core::WifiManager> idle_wifi_manager();

} // namespace tessaline::startup
