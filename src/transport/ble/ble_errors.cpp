/*
 * Picks the user-facing error by the failure's code, so radio-off advice replaces the system's
 * text instead of joining it.
 */
#include "transport/ble/ble_errors.hpp"

namespace tessaline::ble {

transport::TransportError classify_windows_error(const platform::RadioError& error) {
  if (error.code == platform::radio_unavailable_code)
    return transport::TransportError::other(std::string(radio_off_text));
  return transport::TransportError::other("Windows Bluetooth API: " + error.text);
}

} // namespace tessaline::ble
