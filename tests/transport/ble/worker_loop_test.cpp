#include "transport/ble/worker_loop.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/mailbox.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"
#include "transport/ble/bluetooth_transport.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::run_until;
using testing::spawn;
using State = transport::TransportEvent::State;

const std::string radio_off(radio_off_text);

TEST(RetryDelay, DoublesFromOneSecondUpToEight) {
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 8s, 8s};
  for (std::uint32_t failures = 0; failures < 6; ++failures)
    EXPECT_EQ(retry_delay(failures), expected[failures]) << failures;
  EXPECT_EQ(retry_delay(0xFFFF'FFFFu), 8s);
}

class RadioOffWorker : public ::testing::Test {
protected:
  asio::io_context io;
  std::shared_ptr<testing::VirtualWorkerTime> time = std::make_shared<testing::VirtualWorkerTime>();
  std::shared_ptr<testing::FakeRadio> radio = std::make_shared<testing::FakeRadio>();
  BluetoothTransport transport{radio, run_bluetooth_worker, time};
  transport::EventChannel events = transport::make_event_channel();

  void SetUp() override { transport.set_event_sink(events.sink); }

  std::vector<State> take_states() {
    std::vector<State> out;
    while (auto event = events.receiver.try_recv())
      out.push_back(std::get<State>(event->variant));
    return out;
  }

  // Waits (in real time, for the worker thread) until it has armed its back-off, and gives its deadline.
  std::chrono::steady_clock::duration next_retry_at() {
    EXPECT_TRUE(time->wait_for_pending(1));
    return time->next_deadline().value_or(SteadyTime{}) - SteadyTime{};
  }

  void stop() {
    auto done = spawn(io, transport.stop());
    EXPECT_TRUE(run_until(io, [&] { return *done; }));
  }
};

TEST_F(RadioOffWorker, EachRoundFailsWithTheRadioOffTextAndBacksOff1_2_4_8_8Seconds) {
  tessaline::testing::LogCapture log;
  auto started = spawn(io, transport.start());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  ASSERT_TRUE(**started);

  EXPECT_EQ(next_retry_at(), 1s);
  EXPECT_EQ(radio->watcher_attempts, 1);
  EXPECT_EQ(take_states(),
            (std::vector<State>{{transport::LinkState::Ready, ""}, {transport::LinkState::Problem, radio_off}}));

  const std::chrono::seconds retries_at[] = {3s, 7s, 15s, 23s};
  std::chrono::steady_clock::duration now = 1s;
  for (int round = 0; round < 4; ++round) {
    time->advance_to(SteadyTime{} + now - 1ns);
    EXPECT_EQ(time->pending(), 1u); // still waiting: the round has not been tried again
    time->advance_to(SteadyTime{} + now);
    now = next_retry_at();
    EXPECT_EQ(now, retries_at[round]) << round;
    EXPECT_EQ(radio->watcher_attempts, round + 2);
    // The status is sent again after the wait, then the new failure.
    EXPECT_EQ(take_states(), (std::vector<State>{{transport::LinkState::Problem, radio_off},
                                                 {transport::LinkState::Problem, radio_off}}));
  }
  stop();
  EXPECT_EQ(take_states(), (std::vector<State>{{transport::LinkState::Idle, ""}}));

  const auto lines = log.lines();
  const std::string first = "warning [bluetooth] discovery ended: " + radio_off + "; retrying in 1s";
  const std::string again = "debug [bluetooth] discovery failed again: " + radio_off + "; retrying in 8s";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), first), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), again), 2);
}

TEST_F(RadioOffWorker, AManualSearchStartsIdleAndShowsNoProblem) {
  auto started = spawn(io, transport.refresh());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  EXPECT_EQ(next_retry_at(), 1s);
  stop();
  EXPECT_EQ(take_states(), (std::vector<State>{{transport::LinkState::Idle, ""}, {transport::LinkState::Idle, ""}}));
}

TEST(RadioOffPc, TheSystemRadioWithoutASimulatedPeripheralIsOff) {
  // Without a simulated peripheral every radio call fails as on a PC whose Bluetooth is off.
  tessaline::testing::ScopedEnvironment no_peripheral("TESSALINE_BLE_SIM", std::nullopt);
  auto radio = platform::open_bluetooth_radio();
  auto watcher = radio->create_watcher({});
  ASSERT_FALSE(watcher);
  EXPECT_EQ(classify_windows_error(watcher.error()).message(), radio_off);
  auto device = radio->device_from_address(0xA1B2C3D4E5F6, 1);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().code, platform::radio_unavailable_code);
}

} // namespace
} // namespace tessaline::ble
