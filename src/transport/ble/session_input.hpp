#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/bluetooth_radio.hpp"
#include "support/channels/queue.hpp"

namespace tessaline::ble {

// What the radio's handlers hand a GATT session on its control channel: a control notification's
// bytes, the device's disconnection, or a problem that ends the session.
struct ControlInput {
  struct Value {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Value&) const = default;
  };
  struct Disconnected {
    bool operator==(const Disconnected&) const = default;
  };
  struct Problem {
    std::string text;
    bool operator==(const Problem&) const = default;
  };
  std::variant<Value, Disconnected, Problem> variant;
  bool operator==(const ControlInput&) const = default;
};

using ControlSender = channels::Sender<ControlInput>;

inline constexpr std::string_view input_overflow_text =
    "Bluetooth input queue overflowed; reconnecting to release input state";

// The connection-status handler of a session's device: a disconnection is posted to the control
// channel, a status it cannot read as a problem; a connection posts nothing. It holds the device
// weakly, so the registration keeps nothing alive.
std::function<void()> connection_status_handler(std::weak_ptr<platform::BluetoothLeDevice> device,
                                                ControlSender control);

// Where a characteristic's notifications go. The event characteristic has a bounded input queue: a
// full queue drops the value and, the first time only, posts the overflow problem. Without one (the
// control characteristic) values go to the control channel.
struct NotificationRoute {
  ControlSender control;
  std::optional<channels::Sender<std::vector<std::uint8_t>>> input;
  std::shared_ptr<std::atomic<bool>> overflowed = std::make_shared<std::atomic<bool>>(false);
};

std::function<void(platform::RadioResult<std::vector<std::uint8_t>>)> notification_handler(NotificationRoute route);

} // namespace tessaline::ble
