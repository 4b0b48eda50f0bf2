/*
 * Queues text lines and lets coroutines wait for the next one up to a deadline. A new line is
 * stored first and then wakes each registered wait; a woken wait looks at the queue again, so one
 * line ends one wait and the others sleep on for the time they have left.
 */
#include "tools/ipad-sim/control_lines.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

#include "support/clock.hpp"
#include "support/time_limit.hpp"

namespace tessaline::ipad_sim {

void ControlLines::push(std::string line) {
  lines_.push_back(std::move(line));
  for (auto* timer : waiting_)
    timer->cancel();
}

asio::awaitable<std::optional<std::string>> ControlLines::next(std::chrono::milliseconds limit) {
  const auto self = shared_from_this();
  asio::steady_timer arrival(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  // Registered for as long as this frame lives, however it ends.
  struct Registration {
    ControlLines& lines;
    asio::steady_timer* timer;
    ~Registration() { std::erase(lines.waiting_, timer); }
  } registration{*self, &arrival};
  waiting_.push_back(&arrival);

  const Clock& clock = system_clock();
  const auto deadline = clock.steady_now() + limit;
  while (lines_.empty()) {
    const auto now = clock.steady_now();
    if (now >= deadline)
      co_return std::nullopt;
    arrival.expires_at(std::chrono::steady_clock::time_point::max());
    // The far-off expiry leaves the wake-up to a cancel, and as_tuple returns that cancellation as
    // a value instead of throwing it out of the loop.
    co_await with_time_limit(arrival.async_wait(asio::experimental::as_tuple(asio::use_awaitable)), deadline - now,
                             clock);
  }
  auto line = std::move(lines_.front());
  lines_.pop_front();
  co_return line;
}

} // namespace tessaline::ipad_sim
