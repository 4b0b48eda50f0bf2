/*
 * Checks that a StopSignal wait returns true after a stop and false at its deadline, on a manual
 * clock and on the real one. Each waiting thread leaves its result in an atomic outcome: -1 while
 * it waits, 1 for a stop, 0 for the deadline.
 */
#include "support/stop_signal.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tessaline {
namespace {

using namespace std::chrono_literals;

// Lets the waiting thread park on the clock before time is moved.
void until_parked(const ManualClock& clock, std::size_t waits) {
  while (clock.pending_waits() != waits)
    std::this_thread::yield();
}

TEST(StopSignal, AWaitOnAVirtualClockEndsExactlyAtItsDeadline) {
  ManualClock clock;
  StopSignal signal;
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = signal.wait_for(10s, clock) ? 1 : 0; });
  // If the clock moved before the wait was registered, the deadline could count from the later
  // time and join would hang.
  until_parked(clock, 1);
  clock.advance(10s - 1ms);
  EXPECT_EQ(clock.pending_waits(), 1u);
  EXPECT_EQ(outcome.load(), -1);
  clock.advance(1ms);
  waiter.join();
  EXPECT_EQ(outcome.load(), 0);
}

TEST(StopSignal, AStopEndsAWaitAtOnceAndEveryLaterOne) {
  ManualClock clock;
  StopSignal signal;
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = signal.wait_for(24h, clock) ? 1 : 0; });
  until_parked(clock, 1);
  signal.request_stop();
  waiter.join();
  EXPECT_EQ(outcome.load(), 1);
  EXPECT_EQ(clock.pending_waits(), 0u); // the wait it left is gone from the clock
  EXPECT_TRUE(signal.wait_for(24h, clock));
  EXPECT_TRUE(signal.wait_for(24h, system_clock()));
  EXPECT_TRUE(signal.stop_requested());
}

TEST(StopSignal, AStopWakesAWaitOnTheSteadyClock) {
  StopSignal signal;
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = signal.wait_for(24h, system_clock()) ? 1 : 0; });
  // There is no parking here: the stop may come before or during the wait, and both must end it.
  signal.request_stop();
  waiter.join();
  EXPECT_EQ(outcome.load(), 1);
}

} // namespace
} // namespace tessaline
