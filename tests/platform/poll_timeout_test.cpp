#include "platform/linux/poll_timeout.hpp"

#include <gtest/gtest.h>

namespace tessaline::platform::linux_poll {
namespace {

using namespace std::chrono_literals;

TEST(PollTimeout, RoundsTheTimeLeftUpToWholeMillisecondsWithinItsCap) {
  struct Case {
    std::chrono::steady_clock::duration left;
    int most;
    int timeout;
  };
  const Case cases[] = {
      {-5ms, 1000, 0},    {0ns, 1000, 0},        {1ns, 1000, 1},
      {400us, 1000, 1},   {1ms, 1000, 1},        {1ms + 1ns, 1000, 2},
      {999ms, 1000, 999}, {61s, 60'000, 60'000}, {10'000h, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(poll_timeout_ms(c.left, c.most), c.timeout)
        << std::chrono::duration_cast<std::chrono::nanoseconds>(c.left).count() << " ns";
}

} // namespace
} // namespace tessaline::platform::linux_poll
