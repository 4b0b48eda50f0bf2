#pragma once

#include <string>
#include <string_view>

#include "platform/bluetooth_radio.hpp"
#include "transport/core/transport_error.hpp"

namespace tessaline::ble {

template <typename T> using TransportResult = transport::TransportResult<T>;

inline constexpr std::string_view radio_off_text =
    "Bluetooth is turned off. Turn it on in Windows Settings, or connect the iPad with USB-C.";
inline constexpr std::string_view transport_stopped_text = "Bluetooth transport stopped";
inline constexpr std::string_view state_lock_poisoned_text = "Bluetooth state lock poisoned";
inline constexpr std::string_view event_sink_not_registered_text = "event sink not registered";
inline constexpr std::string_view no_pairing_text = "no Bluetooth pairing is in progress";
inline constexpr std::string_view no_overlay_session_text = "no iPad overlay session is active";
inline constexpr std::string_view worker_exited_text = "Bluetooth worker exited during startup";

// A radio failure as the user reads it: the radio being off has its own advice, anything else is
// "Windows Bluetooth API: " and the system's text.
transport::TransportError classify_windows_error(const platform::RadioError& error);

inline std::unexpected<transport::TransportError> windows_failure(const platform::RadioError& error) {
  return std::unexpected(classify_windows_error(error));
}

} // namespace tessaline::ble
