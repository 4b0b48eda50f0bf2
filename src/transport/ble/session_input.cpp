#include "transport/ble/session_input.hpp"

namespace tessaline::ble {

std::function<void()> connection_status_handler(std::weak_ptr<platform::BluetoothLeDevice> device,
                                                ControlSender control) {
  return [device = std::move(device), control = std::move(control)] {
    auto alive = device.lock();
    if (!alive)
      return;
    auto status = alive->connection_status();
    if (!status) {
      control.try_send(ControlInput{
          ControlInput::Problem{"Windows could not read Bluetooth connection status: " + status.error().text}});
      return;
    }
    if (*status == platform::BluetoothConnectionStatus::disconnected)
      control.try_send(ControlInput{ControlInput::Disconnected{}});
  };
}

std::function<void(platform::RadioResult<std::vector<std::uint8_t>>)> notification_handler(NotificationRoute route) {
  return [route = std::move(route)](platform::RadioResult<std::vector<std::uint8_t>> value) {
    if (!value) {
      route.control.try_send(ControlInput{
          ControlInput::Problem{"Windows could not read a Bluetooth notification: " + value.error().text}});
      return;
    }
    if (route.input) {
      if (route.input->try_send(std::move(*value)) == channels::TrySend::Full && !route.overflowed->exchange(true))
        route.control.try_send(ControlInput{ControlInput::Problem{std::string(input_overflow_text)}});
      return;
    }
    route.control.try_send(ControlInput{ControlInput::Value{std::move(*value)}});
  };
}

} // namespace tessaline::ble
