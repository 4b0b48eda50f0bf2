#pragma once

#include <cstdint>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

// The values of a Client Characteristic Configuration descriptor: 0 none, 1 notifications.
inline constexpr std::uint16_t notifications_off = 0;
inline constexpr std::uint16_t notifications_on = 1;

// Writes `value` (two bytes, little-endian) to a characteristic's notification descriptor, under the
// description "writing Tessaline <name> CCCD=<value>"; a refused write fails with "Bluetooth <name>
// CCCD=<value> notification descriptor write failed (...)".
asio::awaitable<TransportResult<void>> write_notification_descriptor(platform::GattDescriptor& descriptor,
                                                                     std::string_view name, std::uint16_t value,
                                                                     const RetireSignal& stop, const WorkerTime& time);

// Turns the characteristic's notifications off and logs how that went; it never fails the caller.
asio::awaitable<void> disable_notifications(platform::GattDescriptor& descriptor, std::string_view name,
                                            const RetireSignal& stop, const WorkerTime& time);

// Both characteristics at once; returns when both writes have ended.
asio::awaitable<void> disable_both_notifications(platform::GattDescriptor& event, platform::GattDescriptor& control,
                                                 const RetireSignal& stop, const WorkerTime& time);

} // namespace tessaline::ble
