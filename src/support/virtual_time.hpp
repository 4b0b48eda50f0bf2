#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include <asio/io_context.hpp>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline {

// Drives code that runs on one I/O context with its timers on a ManualClock, from the thread that owns the
// context (tests). Time moves only through advance and run_until; in between, the code runs with the clock
// standing still, however long its real work takes.
//
// Time passes as if the machine were infinitely fast: before any deadline fires, every operation under a time
// limit (with_time_limit) is given the chance to finish on real I/O, so a loaded machine never turns a prompt
// reply into a timeout. An operation that cannot finish (a peer that stays silent on purpose) is let time out
// with advance_past_limits.
class VirtualTime {
public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  // `guard` bounds each real wait for I/O; it only keeps a broken test from hanging, no result depends on it.
  VirtualTime(asio::io_context& io, ManualClock& clock, std::chrono::milliseconds guard = std::chrono::seconds(30));

  ManualClock& clock() const { return clock_; }
  TimePoint now() const { return clock_.steady_now(); }

  // Runs every handler that is ready, the clock standing still; gives how many ran.
  std::size_t settle();

  // Lets `step` pass: each wait due on the way fires at its own deadline, in deadline order, and the code runs
  // after each, so waits it arms within the step fire too. Ends at exactly now() + step, settled. Fails when an
  // operation under a time limit did not finish within the guard.
  [[nodiscard]] Result<void> advance(Duration step);
  // As advance, but time limits fire like any other wait: for operations the test keeps from finishing.
  void advance_past_limits(Duration step);

  // Runs until `done()` holds: settles, and whenever nothing is left to run jumps to the next deadline.
  // Fails when `done()` still does not hold with no wait left, or once `horizon` has passed.
  [[nodiscard]] Result<void> run_until(const std::function<bool()>& done, Duration horizon = std::chrono::hours(24));

private:
  Result<void> finish_time_limited_operations();
  Result<void> pass(Duration step, bool wait_for_limits);

  asio::io_context& io_;
  ManualClock& clock_;
  std::chrono::milliseconds guard_;
};

} // namespace tessaline
