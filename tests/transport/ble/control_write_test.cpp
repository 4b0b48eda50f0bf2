/*
 * Checks write_control_message against a fake characteristic that records each write and can
 * refuse to start one. The tests set up the refusals, spawn the write, then pump the context and
 * move the virtual clock by turns. Retrying a busy radio and waiting for a started write have
 * separate time limits, and the retire signal can end the retries early.
 */
#include "transport/ble/control_write.hpp"

#include <gtest/gtest.h>

#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using platform::GattCommunicationStatus;
using platform::GattWriteOption;
using testing::run_ready;
using testing::spawn;

const std::string unreachable_text = "Bluetooth control write failed (GattCommunicationStatus(1)); unlock the iPad, "
                                     "keep Tessaline open, and verify Windows Bluetooth pairing";

class ControlWrite : public ::testing::Test {
protected:
  asio::io_context io;
  testing::VirtualWorkerTime time;
  testing::FakeCharacteristic control;
  // Empty at first, meaning that no stop was asked for. Sending any deadline through the first
  // half is the stop.
  std::pair<RetireSender, RetireSignal> retire = channels::watch<RetireDeadline>(std::nullopt);
  const std::vector<std::uint8_t> payload{0xAA, 0xBB};

  auto start(GattWriteOption option = GattWriteOption::with_response) {
    return spawn(io, write_control_message(control, 12, payload, option, retire.second, time));
  }

  // Refuses every start as busy until `until` of virtual time.
  void busy_until(std::chrono::nanoseconds until) {
    // Asked at each attempt to start a write. The comparison is strict, so an attempt at exactly
    // `until` goes through.
    control.refuse = [this, until]() -> std::optional<platform::RadioError> {
      if (time.elapsed() < until)
        return platform::RadioError{platform::radio_busy_code, "The requested resource is in use."};
      return std::nullopt;
    };
  }

  // Lets the virtual clock run from pause to pause until the write has started or given up.
  template <typename Result> void run_until_started_or_done(const Result& result) {
    run_ready(io);
    // The clock moves only while neither has happened, so it stays at the instant of the start or
    // the failure, which the elapsed() checks rely on. The loop also ends when no pause is left to
    // jump to.
    while (!*result && control.writes.empty() && time.advance_to_next())
      run_ready(io);
  }
};

TEST_F(ControlWrite, TheValueIsTheKindByteThenThePayloadWithTheChosenOption) {
  for (auto option : {GattWriteOption::with_response, GattWriteOption::without_response}) {
    // Without this, index 0 below would still be the write of the previous round.
    control.writes.clear();
    auto result = start(option);
    run_ready(io);
    ASSERT_EQ(control.writes.size(), 1u);
    EXPECT_EQ(control.writes[0].value, (std::vector<std::uint8_t>{12, 0xAA, 0xBB}));
    EXPECT_EQ(control.writes[0].option, option);
    // The fake leaves a write pending until the test completes it; a default result stands for
    // success.
    control.writes[0].operation->complete(platform::GattWriteResult{});
    run_ready(io);
    ASSERT_TRUE(*result);
    EXPECT_TRUE(**result);
  }
}

TEST_F(ControlWrite, ABusyRadioIsAskedAgainEveryMillisecondAndTheWriteKeepsItsOwnTenSeconds) {
  // The write starts at 9,999 ms, one step before the retries would end. If both shared one limit,
  // it would have a single millisecond left; with its own it runs until 19,999 ms.
  busy_until(10s - 1ms);
  auto result = start();
  run_until_started_or_done(result);
  ASSERT_EQ(control.writes.size(), 1u);
  EXPECT_EQ(control.attempts, 10'000u); // at 0, 1, ..., 9,999 ms
  EXPECT_EQ(time.elapsed(), 10s - 1ms);
  // The started write times out 10 s after it started, not at the end of the retry limit.
  time.advance(10s - 1ns);
  run_ready(io);
  EXPECT_FALSE(*result);
  time.advance(1ns);
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->error().message(), "Bluetooth timed out while writing an Tessaline Bluetooth control message");
}

TEST_F(ControlWrite, BusyForTenSecondsGivesTheBusyError) {
  busy_until(1h);
  auto result = start();
  run_until_started_or_done(result);
  ASSERT_TRUE(*result);
  // The caller gets the radio's own last refusal and not a timeout message.
  EXPECT_EQ((*result)->error().message(), "Windows Bluetooth API: The requested resource is in use.");
  EXPECT_EQ(time.elapsed(), 10s);
  EXPECT_EQ(control.attempts, 10'001u); // the one at 10 s is the last
  EXPECT_TRUE(control.writes.empty());
}

TEST_F(ControlWrite, OtherRefusalsAndStatusesFailAtOnce) {
  struct Case {
    std::string name;
    std::optional<platform::RadioError> refusal;
    GattCommunicationStatus status;
    std::string expected;
  };
  const Case cases[] = {
      {"radio off", platform::RadioError{platform::radio_unavailable_code, "The device is not ready for use."},
       GattCommunicationStatus::success,
       "Bluetooth is turned off. Turn it on in Windows Settings, or connect the iPad with USB-C."},
      {"unreachable", std::nullopt, GattCommunicationStatus::unreachable, unreachable_text},
  };
  for (const Case& c : cases) {
    control.writes.clear();
    // A case without a refusal returns nullopt here, which lets the write start and leaves the
    // failure to its status.
    control.refuse = [&] { return c.refusal; };
    auto result = start();
    run_ready(io);
    // A refused start records no write, so there is no operation to complete.
    if (!control.writes.empty())
      control.writes[0].operation->complete(platform::GattWriteResult{c.status, std::nullopt});
    run_ready(io);
    ASSERT_TRUE(*result) << c.name;
    ASSERT_FALSE(**result) << c.name;
    EXPECT_EQ((*result)->error().message(), c.expected) << c.name;
  }
}

TEST_F(ControlWrite, AStoppedTransportWritesNothing) {
  retire.first.send(time.now());
  auto result = start();
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->error().message(), "Bluetooth transport stopped");
  EXPECT_EQ(control.attempts, 0u);
}

TEST_F(ControlWrite, AStopDuringBusyRetriesEndsThem) {
  busy_until(1h);
  auto result = start();
  run_ready(io);
  time.advance(5ms);
  run_ready(io);
  // The deadline lies 300 ms ahead, yet the retries end at the next 1 ms pause: what counts is
  // that a deadline is set, not that it has passed.
  retire.first.send(time.now() + 300ms);
  time.advance(1ms);
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->error().message(), "Bluetooth transport stopped");
}

} // namespace
} // namespace tessaline::ble
