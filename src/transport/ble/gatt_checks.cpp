#include "transport/ble/gatt_checks.hpp"

#include <fmt/format.h>

namespace tessaline::ble {

std::string gatt_status_debug(platform::GattCommunicationStatus status) {
  return fmt::format("GattCommunicationStatus({})", static_cast<int>(status));
}

TransportResult<void> check_gatt_status(platform::GattCommunicationStatus status, std::string_view what) {
  if (status == platform::GattCommunicationStatus::success)
    return {};
  return transport::transport_error(fmt::format(
      "Bluetooth {} failed ({}); unlock the iPad, keep Tessaline open, and verify Windows Bluetooth pairing", what,
      gatt_status_debug(status)));
}

TransportResult<void> check_descriptor_write(const platform::GattWriteResult& result, std::string_view what) {
  if (result.status == platform::GattCommunicationStatus::success)
    return {};
  std::string detail = gatt_status_debug(result.status);
  if (result.protocol_error)
    detail += fmt::format(", ATT 0x{:02X}", *result.protocol_error);
  return transport::transport_error(
      fmt::format("Bluetooth {} notification descriptor write failed ({})", what, detail));
}

} // namespace tessaline::ble
