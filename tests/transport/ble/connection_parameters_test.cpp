/*
 * Hands log_connection_parameters a fake device with a prepared reading and compares the captured
 * log with one expected line. A full reading is logged as info in milliseconds, while an
 * incomplete or failed one gives a warning.
 */
#include "transport/ble/connection_parameters.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

namespace tessaline::ble {
namespace {

// The reading returned is the public field, which the test sets for each case before the call. The
// other overrides give fixed answers that play no part in the result.
class ParametersDevice final : public platform::BluetoothLeDevice {
public:
  platform::RadioResult<platform::ConnectionParameters> parameters;
  platform::RadioResult<std::string> device_id() const override { return std::string("id"); }
  platform::RadioResult<platform::BluetoothConnectionStatus> connection_status() const override {
    return platform::BluetoothConnectionStatus::connected;
  }
  platform::RadioResult<platform::ConnectionParameters> connection_parameters() const override { return parameters; }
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

TEST(ConnectionParameters, AreLoggedInMillisecondsOrWarnedAbout) {
  struct Case {
    platform::RadioResult<platform::ConnectionParameters> parameters;
    std::string expected;
  };
  // The interval counts in steps of 1.25 ms and the timeout in steps of 10 ms, so 24 becomes 30.00
  // ms, 9 becomes 11.25 ms, 500 becomes 5000 ms and 72 becomes 720 ms. Latency is a plain count
  // and is printed as it is. One missing value is enough to replace the whole line with the
  // warning.
  const Case cases[] = {
      {platform::ConnectionParameters{24, 0, 500},
       "info [bluetooth] connection parameters: interval=30.00 ms, latency=0, timeout=5000 ms"},
      {platform::ConnectionParameters{9, 4, 72},
       "info [bluetooth] connection parameters: interval=11.25 ms, latency=4, timeout=720 ms"},
      {platform::ConnectionParameters{24, std::nullopt, 500},
       "warning [bluetooth] Windows exposed connection parameters but could not read them"},
      {std::unexpected(platform::RadioError{0x80004002, "No such interface supported"}),
       "warning [bluetooth] connection parameters unavailable: No such interface supported"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the lines of earlier cases out of the comparison, which
    // also checks that exactly one line was written.
    tessaline::testing::LogCapture log;
    ParametersDevice device;
    device.parameters = c.parameters;
    log_connection_parameters(device);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.expected});
  }
}

} // namespace
} // namespace tessaline::ble
