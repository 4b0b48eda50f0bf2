#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

inline constexpr std::chrono::seconds busy_retry_limit{10};
inline constexpr std::chrono::milliseconds busy_retry_pause{1};
inline constexpr std::string_view control_write_description = "writing an Tessaline Bluetooth control message";

// Writes one control message, the kind byte then the payload, to the control characteristic. A
// write the radio refuses to start because it is busy is tried again every millisecond for up to
// 10 s; once started, the write has its own 10 s. A status other than success fails as
// check_gatt_status does for "control write".
asio::awaitable<TransportResult<void>> write_control_message(platform::GattCharacteristic& control, std::uint8_t kind,
                                                             std::span<const std::uint8_t> payload,
                                                             platform::GattWriteOption option, const RetireSignal& stop,
                                                             const WorkerTime& time);

// The same write under the name the secure session uses for it.
inline asio::awaitable<TransportResult<void>>
write_control_frame(platform::GattCharacteristic& control, std::uint8_t kind, std::span<const std::uint8_t> payload,
                    platform::GattWriteOption option, const RetireSignal& stop, const WorkerTime& time) {
  return write_control_message(control, kind, payload, option, stop, time);
}

} // namespace tessaline::ble
