#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace tessaline::platform::linux_poll {

// The timeout to give poll for the time `left` until a deadline, capped at `most` milliseconds. Rounded up: poll
// sleeps whole milliseconds, and a timeout rounded down ends just before the deadline, which a caller then either
// takes for the deadline (a time limit reported early) or waits out with zero timeouts (busy work).
inline int poll_timeout_ms(std::chrono::steady_clock::duration left, int most = INT_MAX) {
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  if (millis <= 0)
    return 0;
  return static_cast<int>(std::min<long long>(millis, most));
}

} // namespace tessaline::platform::linux_poll
