#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/coordinator_services.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/core/wifi_manager.hpp"
#include "transport/ble/gatt_session.hpp"
#include "transport/core/transport.hpp"

// The receiver's pieces where this machine offers little: no Bluetooth GATT session, no Wi-Fi discovery. Each sits
// behind the coordinator's interface for it.
namespace tessaline::startup {

// The Bluetooth LE transport on this PC's radio: it scans, lists and chooses iPads around the trust store. A chosen
// iPad meets the GATT session below.
std::shared_ptr<const transport::Transport> bluetooth_transport(const core::CoordinatorTrust& trust);

// The GATT session this receiver has for a chosen iPad: none. It ends at once with "Bluetooth LE sessions are not
// available in this receiver", so the worker backs off and goes on discovering.
std::shared_ptr<ble::GattSession> unavailable_gatt_session();

// A Wi-Fi manager that discovers nothing and never becomes ready; it hands the production trust to the cable.
std::unique_ptr<core::WifiManager> idle_wifi_manager(const core::CoordinatorTrust& trust);

} // namespace tessaline::startup
