/*
 * Checks that a manual clock moves only by explicit calls and that the system clock gives
 * plausible, non-decreasing times.
 */
#include "support/clock.hpp"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

TEST(ManualClock, MovesAllThreeTimesTogetherOnlyWhenAdvanced) {
  ManualClock clock(1'000);
  const auto start = clock.steady_now();
  EXPECT_EQ(clock.unix_millis(), 1'000);
  clock.advance(std::chrono::milliseconds(5'001));
  EXPECT_EQ(clock.unix_millis(), 6'001);
  EXPECT_EQ(clock.steady_now() - start, std::chrono::milliseconds(5'001));
  // The counter starts at zero and gains 1'000'000 per millisecond: 5'001 ms make 5'001'000'000.
  EXPECT_EQ(clock.performance_counter(), 5'001'000'000);
  // Setting the wall time leaves steady time where it was.
  clock.set_unix_millis(42);
  EXPECT_EQ(clock.unix_millis(), 42);
  EXPECT_EQ(clock.steady_now() - start, std::chrono::milliseconds(5'001));
}

TEST(SystemClock, WallTimeIsAfter2020AndSteadyTimeNeverGoesBack) {
  const auto& clock = system_clock();
  EXPECT_GT(clock.unix_millis(), 1'577'836'800'000);
  const auto a = clock.steady_now();
  const auto b = clock.steady_now();
  EXPECT_LE(a, b);
}

} // namespace
} // namespace tessaline
