/*
 * Checks the three ways a wait can end: its delay, a wake-up or a retire deadline. The fixture
 * spawns the wait on an io_context that moves only when run_ready is called, so a test first runs
 * it to its suspension point, then advances virtual time or sends on a channel, and runs it again
 * to see the result.
 */
#include "transport/ble/wait_or_wake.hpp"

#include <gtest/gtest.h>

#include "support/channels/notify.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::run_ready;
using testing::spawn;

class WaitOrWake : public ::testing::Test {
protected:
  asio::io_context io;
  testing::VirtualWorkerTime time;
  channels::Notify wake;
  std::pair<RetireSender, RetireSignal> retire = channels::watch<RetireDeadline>(std::nullopt);

  auto start(std::chrono::steady_clock::duration delay) {
    return spawn(io, wait_or_wake(delay, wake, retire.second, time));
  }
};

TEST_F(WaitOrWake, TheDelayEndsTheWaitExactlyWhenItIsOver) {
  auto end = start(2s);
  run_ready(io);
  time.advance(2s - 1ns);
  run_ready(io);
  EXPECT_FALSE(*end);
  time.advance(1ns);
  run_ready(io);
  ASSERT_TRUE(*end);
  EXPECT_EQ(**end, WaitEnd::elapsed);
}

TEST_F(WaitOrWake, AWakeUpEndsItEarly) {
  auto end = start(8s);
  run_ready(io);
  time.advance(3s);
  wake.notify_one();
  run_ready(io);
  ASSERT_TRUE(*end);
  EXPECT_EQ(**end, WaitEnd::woken);
}

TEST_F(WaitOrWake, ARetireDeadlineEndsItBeforeOrDuringTheDelay) {
  retire.first.send(time.now());
  auto before = start(1s);
  run_ready(io);
  ASSERT_TRUE(*before);
  EXPECT_EQ(**before, WaitEnd::stopped);
  // pending() drops alarms whose waiter is gone, so zero shows that the stopped wait left none
  // armed.
  EXPECT_EQ(time.pending(), 0u);

  retire.first.send(std::nullopt);
  auto during = start(4s);
  run_ready(io);
  retire.first.send(std::nullopt); // a change without a deadline keeps it waiting
  run_ready(io);
  EXPECT_FALSE(*during);
  // Virtual time stays put here: the arrival of a deadline ends the wait, not its passing.
  retire.first.send(time.now() + 300ms);
  run_ready(io);
  ASSERT_TRUE(*during);
  EXPECT_EQ(**during, WaitEnd::stopped);
}

} // namespace
} // namespace tessaline::ble
