#pragma once

#include "platform/bluetooth_radio.hpp"

namespace tessaline::ble {

// Logs the link's parameters once a session has its device: "[bluetooth] connection parameters:
// interval=30.00 ms, latency=0, timeout=2000 ms", or a warning when the radio cannot give them.
void log_connection_parameters(const platform::BluetoothLeDevice& device);

} // namespace tessaline::ble
