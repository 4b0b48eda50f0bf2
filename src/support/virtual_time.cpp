#include "support/virtual_time.hpp"

namespace tessaline {

VirtualTime::VirtualTime(asio::io_context& io, ManualClock& clock, std::chrono::milliseconds guard)
    : io_(io), clock_(clock), guard_(guard) {}

std::size_t VirtualTime::settle() {
  std::size_t ran = 0;
  // One poll stops once a pass over the ready handlers and the reactor finds nothing; handlers that the last
  // ones made ready (a post, a completed write) are run by the next.
  for (;;) {
    io_.restart();
    const std::size_t now_ran = io_.poll();
    if (now_ran == 0)
      return ran;
    ran += now_ran;
  }
}

Result<void> VirtualTime::finish_time_limited_operations() {
  settle();
  while (clock_.pending_time_limits() > 0) {
    io_.restart();
    if (io_.run_one_for(guard_) == 0)
      return fail("an operation under a time limit did not finish within {} ms of real time", guard_.count());
    settle();
  }
  return {};
}

Result<void> VirtualTime::pass(Duration step, bool wait_for_limits) {
  const TimePoint target = now() + step;
  for (;;) {
    if (wait_for_limits)
      TRY_VOID(finish_time_limited_operations());
    else
      settle();
    const auto next = clock_.next_deadline();
    if (!next || *next > target)
      break;
    clock_.advance(*next - now());
  }
  clock_.advance(target - now());
  if (wait_for_limits)
    return finish_time_limited_operations();
  settle();
  return {};
}

Result<void> VirtualTime::advance(Duration step) { return pass(step, true); }

void VirtualTime::advance_past_limits(Duration step) { (void)pass(step, false); }

Result<void> VirtualTime::run_until(const std::function<bool()>& done, Duration horizon) {
  const TimePoint end = now() + horizon;
  for (;;) {
    TRY_VOID(finish_time_limited_operations());
    if (done())
      return {};
    const auto next = clock_.next_deadline();
    if (!next)
      return fail("the awaited condition does not hold and nothing waits on the clock");
    if (*next > end)
      return fail("the awaited condition does not hold within the horizon");
    clock_.advance(*next - now());
  }
}

} // namespace tessaline
