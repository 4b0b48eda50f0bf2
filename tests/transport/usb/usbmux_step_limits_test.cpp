#include "transport/usb/usbmux_step_limits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/virtual_time.hpp"
#include "tests/transport/usb/usb_test_support.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

struct StepCase {
  std::string name;
  std::optional<Millis> whole;    // the limit on the whole exchange, from its start
  Millis second_step_after;       // time passed in the first step before the second starts
  std::optional<Millis> second;   // the second step's own limit from its start; nothing: no limit of its own
  std::optional<Millis> fails_at; // from the start; nothing: no limit passes within a minute
  std::string error;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class UsbMuxStepLimitsCase : public ::testing::TestWithParam<StepCase> {};

// The first step's limit is 2000 ms from the start; the second step starts later with a later limit, so the wait
// parked for the first step has to carry on to the second's.
TEST_P(UsbMuxStepLimitsCase, AWaitOnTheSocketEndsAtTheRunningStepsLimit) {
  const auto& c = GetParam();
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  auto pair = testing::make_socket_pair(io);
  const auto start = clock.steady_now();
  std::optional<UsbMuxWholeLimit> whole;
  if (c.whole)
    whole = UsbMuxWholeLimit{*c.whole, "whole exchange timed out"};
  StepLimits step(pair.near, clock, whole);
  step.start_step(start + 2000ms, "first step timed out");

  std::array<std::uint8_t, 1> byte{};
  std::optional<std::error_code> read_end;
  pair.near.async_read_some(asio::buffer(byte), [&](std::error_code error, std::size_t) { read_end = error; });

  time.advance_past_limits(c.second_step_after);
  step.start_step(c.second ? clock.steady_now() + *c.second : StepLimits::TimePoint::max(), "second step timed out");
  if (!c.fails_at) {
    time.advance_past_limits(60s);
    EXPECT_FALSE(read_end);
    EXPECT_FALSE(step.passed());
    return;
  }
  time.advance_past_limits(*c.fails_at - 1ms - c.second_step_after);
  EXPECT_FALSE(read_end) << "1 ms before the limit";
  EXPECT_FALSE(step.passed());
  time.advance_past_limits(1ms);
  ASSERT_TRUE(read_end);
  EXPECT_EQ(*read_end, asio::error::operation_aborted);
  auto passed = step.passed();
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->error().display(), "USB: " + c.error);
}

std::vector<StepCase> step_cases() {
  return {
      {"SecondStepsLaterLimit", std::nullopt, 500ms, 2000ms, 2500ms, "second step timed out"},
      {"SecondStepAtTheSameLimit", std::nullopt, 0ms, 2000ms, 2000ms, "second step timed out"},
      {"WholeLimitBeforeTheSecondSteps", 2200ms, 500ms, 2000ms, 2200ms, "whole exchange timed out"},
      {"WholeLimitBoundsAStepWithoutOne", 2200ms, 500ms, std::nullopt, 2200ms, "whole exchange timed out"},
      {"AStepWithoutALimitNeverTimesOut", std::nullopt, 500ms, std::nullopt, std::nullopt, ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbMuxStepLimitsCase, ::testing::ValuesIn(step_cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tessaline::usb
