/*
 * Checks the callbacks that turn Bluetooth notifications and connection changes into queued
 * messages. A route with an input queue puts values there, and one without sends them to the
 * control channel, which also carries problems and disconnections. The handlers are called
 * directly and queue before they return, so each test can read the channels straight afterwards.
 */
#include "transport/ble/session_input.hpp"

#include <gtest/gtest.h>

namespace tessaline::ble {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the connection status can be set; everything else gives a fixed answer, and looking up
// services fails.
class StatusDevice final : public platform::BluetoothLeDevice {
public:
  platform::RadioResult<platform::BluetoothConnectionStatus> status = platform::BluetoothConnectionStatus::connected;
  platform::RadioResult<std::string> device_id() const override { return std::string("id"); }
  platform::RadioResult<platform::BluetoothConnectionStatus> connection_status() const override { return status; }
  platform::RadioResult<platform::ConnectionParameters> connection_parameters() const override { return {}; }
  platform::RadioResult<platform::EventToken> add_connection_status_changed(std::function<void()>) override {
    return 1;
  }
  platform::RadioResult<void> remove_connection_status_changed(platform::EventToken) override { return {}; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattListResult<platform::GattService>>>
  services_for_uuid(platform::BluetoothUuid) override {
    return std::unexpected(platform::RadioError{platform::radio_illegal_call_code, "not here"});
  }
  platform::RadioResult<void> close() override { return {}; }
};

// Takes what is queued without waiting and leaves the channel empty, so a second call returns only
// newer messages.
std::vector<ControlInput> drain(channels::Receiver<ControlInput>& receiver) {
  std::vector<ControlInput> out;
  while (auto input = receiver.try_recv())
    out.push_back(std::move(*input));
  return out;
}

TEST(NotificationHandler, AFullInputQueueGivesExactlyOneOverflowNotice) {
  auto [control, control_rx] = channels::unbounded<ControlInput>();
  auto [input, input_rx] = channels::bounded<Bytes>(2);
  auto handler = notification_handler(NotificationRoute{control, input});
  // With room for two, values 0 and 1 are queued, 2 triggers the notice, and 3 to 5 are dropped
  // without another.
  for (std::uint8_t value = 0; value < 6; ++value)
    handler(Bytes{value});
  EXPECT_EQ(input_rx.size(), 2u);
  // Also frees one of the two places, which the value 9 takes below.
  EXPECT_EQ(*input_rx.try_recv(), Bytes{0});
  EXPECT_EQ(drain(control_rx), (std::vector<ControlInput>{ControlInput{ControlInput::Problem{
                                   "Bluetooth input queue overflowed; reconnecting to release input state"}}}));
  handler(Bytes{9}); // room again: delivered, and still no second notice
  EXPECT_EQ(input_rx.size(), 2u);
  EXPECT_TRUE(drain(control_rx).empty());
}

// Without an input queue the value travels whole, its leading 12 included. A failed read becomes a
// Problem that ends with the error's own message.
TEST(NotificationHandler, ControlValuesAndUnreadableOnesGoToTheControlChannel) {
  auto [control, control_rx] = channels::unbounded<ControlInput>();
  auto handler = notification_handler(NotificationRoute{control, std::nullopt});
  handler(Bytes{12, 1, 2});
  handler(std::unexpected(platform::RadioError{platform::radio_bad_data_code, "The data is invalid."}));
  EXPECT_EQ(
      drain(control_rx),
      (std::vector<ControlInput>{
          ControlInput{ControlInput::Value{Bytes{12, 1, 2}}},
          ControlInput{ControlInput::Problem{"Windows could not read a Bluetooth notification: The data is invalid."}},
      }));
}

TEST(NotificationHandler, AClosedQueueDropsQuietly) {
  auto [control, control_rx] = channels::unbounded<ControlInput>();
  auto [input, input_rx] = channels::bounded<Bytes>(2);
  { auto gone = std::move(input_rx); }
  // The receiver was destroyed at the end of the inner scope, which closes the queue. Unlike a
  // full queue, a closed one must not produce an overflow notice.
  auto handler = notification_handler(NotificationRoute{control, input});
  handler(Bytes{1});
  EXPECT_TRUE(drain(control_rx).empty());
}

TEST(ConnectionStatusHandler, ReportsADisconnectionOrAStatusItCannotRead) {
  struct Case {
    platform::RadioResult<platform::BluetoothConnectionStatus> status;
    std::vector<ControlInput> expected;
  };
  // Being connected is no news and yields no message. An unreadable status is reported as a
  // Problem, not as a disconnection.
  const Case cases[] = {
      {platform::BluetoothConnectionStatus::connected, {}},
      {platform::BluetoothConnectionStatus::disconnected, {ControlInput{ControlInput::Disconnected{}}}},
      {std::unexpected(platform::RadioError{platform::radio_closed_code, "The object has been closed."}),
       {ControlInput{
           ControlInput::Problem{"Windows could not read Bluetooth connection status: The object has been closed."}}}},
  };
  for (const Case& c : cases) {
    auto device = std::make_shared<StatusDevice>();
    device->status = c.status;
    auto [control, control_rx] = channels::unbounded<ControlInput>();
    auto handler = connection_status_handler(device, control);
    handler();
    EXPECT_EQ(drain(control_rx), c.expected);
    // Gives up the test's only reference. If the handler kept the device alive, the second call
    // would report the disconnected and the closed case again.
    device.reset();
    handler(); // a released device is not read
    EXPECT_TRUE(drain(control_rx).empty());
  }
}

} // namespace
} // namespace tessaline::ble
