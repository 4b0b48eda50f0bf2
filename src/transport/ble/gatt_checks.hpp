#pragma once

#include <string>
#include <string_view>

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/ble_errors.hpp"

namespace tessaline::ble {

// The status as its debug form reads: "GattCommunicationStatus(1)".
std::string gatt_status_debug(platform::GattCommunicationStatus status);

// Success passes; any other status gives "Bluetooth <what> failed (<status>); unlock the iPad, keep
// Tessaline open, and verify Windows Bluetooth pairing".
TransportResult<void> check_gatt_status(platform::GattCommunicationStatus status, std::string_view what);

// A notification descriptor write: success passes; otherwise "Bluetooth <what> notification
// descriptor write failed (<status>, ATT 0xNN)", the ATT part only when the peer gave a code.
TransportResult<void> check_descriptor_write(const platform::GattWriteResult& result, std::string_view what);

} // namespace tessaline::ble
