/*
 * Runs one fake Bluetooth operation per case through run_windows_operation and checks the result,
 * the error text and what happened to the operation. The operation itself is moved into the
 * coroutine, while the test keeps its state object to complete it, to drop its handler and to see
 * whether it was cancelled or released. Nothing moves between calls of run_ready, so events placed
 * between two calls reach the coroutine together.
 */
#include "transport/ble/windows_operation.hpp"

#include <gtest/gtest.h>

#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::fake_operation;
using testing::run_ready;
using testing::spawn;
using testing::VirtualWorkerTime;

// Goes into the error texts after the word "while", so it has to read as an activity.
constexpr std::string_view opening = "opening the iPad Bluetooth device";

class WindowsOperation : public ::testing::Test {
protected:
  asio::io_context io;
  VirtualWorkerTime time;
  std::pair<RetireSender, RetireSignal> retire = channels::watch<RetireDeadline>(std::nullopt);

  auto start(platform::RadioOperationPtr<int> operation) {
    return spawn(io, run_windows_operation<int>(std::move(operation), std::string(opening), retire.second, time));
  }
};

// A success becomes "value", so comparing it with an expected error text fails cleanly instead of
// asking a result without an error for one.
std::string message(const TransportResult<int>& result) { return result ? "value" : result.error().message(); }

TEST_F(WindowsOperation, ACompletionGivesTheResultAndReleasesTheOperation) {
  auto [operation, state] = fake_operation<int>();
  auto result = start(std::move(operation));
  run_ready(io);
  ASSERT_TRUE(state->complete(42));
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, 42);
  EXPECT_TRUE(state->released);
  EXPECT_FALSE(state->cancelled);
}

TEST_F(WindowsOperation, FailuresReadAsWhatWasBeingDone) {
  struct Case {
    std::string name;
    std::function<void(testing::FakeOperationState<int>&)> act;
    std::string expected;
  };
  const Case cases[] = {
      {"completion error",
       [](auto& state) {
         state.complete(std::unexpected(platform::RadioError{0x80070005, "Access is denied."}));
       },
       "Windows Bluetooth API while opening the iPad Bluetooth device: Access is denied."},
      {"handler dropped", [](auto& state) { state.drop_handler(); },
       "Windows Bluetooth operation ended while opening the iPad Bluetooth device"},
  };
  for (const Case& c : cases) {
    auto [operation, state] = fake_operation<int>();
    auto result = start(std::move(operation));
    // The coroutine has to register its handler before act runs, since both cases report through
    // that handler.
    run_ready(io);
    c.act(*state);
    run_ready(io);
    ASSERT_TRUE(*result) << c.name;
    EXPECT_EQ(message(**result), c.expected) << c.name;
  }
}

TEST_F(WindowsOperation, AHungOperationTimesOutAtTenSecondsAndIsCancelled) {
  auto [operation, state] = fake_operation<int>();
  auto result = start(std::move(operation));
  run_ready(io);
  // One nanosecond before ten seconds the operation must still be running and uncancelled; the
  // next nanosecond ends it.
  time.advance(10s - 1ns);
  run_ready(io);
  EXPECT_FALSE(*result);
  EXPECT_FALSE(state->cancelled);
  time.advance(1ns);
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ(message(**result), "Bluetooth timed out while opening the iPad Bluetooth device");
  EXPECT_TRUE(state->cancelled);
  EXPECT_TRUE(state->released);
}

TEST_F(WindowsOperation, AStopAlreadySetCancelsBeforeWaiting) {
  // The deadline lies 300 ms ahead and time does not move, yet the operation stops: a deadline
  // that is set counts at once.
  retire.first.send(time.now() + 300ms);
  auto [operation, state] = fake_operation<int>();
  auto result = start(std::move(operation));
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ(message(**result), "Bluetooth transport stopped");
  EXPECT_TRUE(state->cancelled);
  EXPECT_EQ(time.pending(), 0u); // no deadline was armed
}

TEST_F(WindowsOperation, AStopThatComesWithTheCompletionWins) {
  auto [operation, state] = fake_operation<int>();
  auto result = start(std::move(operation));
  run_ready(io);
  // The completion and the stop both arrive before the coroutine runs again. The stop is reported,
  // the 7 is dropped, and the operation is cancelled although it has completed.
  state->complete(7);
  retire.first.send(time.now());
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ(message(**result), "Bluetooth transport stopped");
  EXPECT_TRUE(state->cancelled);
}

TEST_F(WindowsOperation, ASignalThatChangesWithoutADeadlineInterrupts) {
  auto [operation, state] = fake_operation<int>();
  auto result = start(std::move(operation));
  run_ready(io);
  // Sending an empty deadline is still a change. Unlike wait_or_wake, which goes on waiting, the
  // operation ends here, with a text of its own instead of the stop text.
  retire.first.send(std::nullopt);
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ(message(**result), "Bluetooth operation interrupted while opening the iPad Bluetooth device");
  EXPECT_TRUE(state->cancelled);
}

TEST_F(WindowsOperation, ASignalWhoseOwnerWentAwayStops) {
  auto [operation, state] = fake_operation<int>();
  auto result = start(std::move(operation));
  run_ready(io);
  { RetireSender gone = std::move(retire.first); }
  // No deadline was sent; the destroyed sender alone is read as a stop.
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ(message(**result), "Bluetooth transport stopped");
}

TEST_F(WindowsOperation, ARefusedRegistrationCancelsAndIsClassified) {
  struct Case {
    platform::RadioError error;
    std::string expected;
  };
  // The unavailable code replaces the text from Windows with advice for the user. The other code
  // keeps that text but, unlike a failed completion, does not say what was being done.
  const Case cases[] = {
      {{platform::radio_unavailable_code, "The device is not ready for use."},
       "Bluetooth is turned off. Turn it on in Windows Settings, or connect the iPad with USB-C."},
      {{platform::radio_illegal_call_code, "A method was called at an unexpected time."},
       "Windows Bluetooth API: A method was called at an unexpected time."},
  };
  for (const Case& c : cases) {
    auto [operation, state] = fake_operation<int>();
    // Set before start, because the coroutine registers its handler during the first run_ready.
    state->registration_error = c.error;
    auto result = start(std::move(operation));
    run_ready(io);
    ASSERT_TRUE(*result);
    EXPECT_EQ(message(**result), c.expected);
    EXPECT_TRUE(state->cancelled);
  }
}

} // namespace
} // namespace tessaline::ble
