#pragma once

// Virtual time for the link's loops: the clock stands still while the runtime has work, and jumps to the earliest
// awaited deadline once everything is idle. Loopback datagrams are queued at the receiver as the send returns, so an
// idle runtime has nothing in flight and every deadline is met at its exact instant.

#include <map>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "wireless/link_clock.hpp"

namespace tessaline::wireless::test {

class VirtualLinkClock final : public LinkClock {
public:
  Instant now() const override { return now_; }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Instant{});
  }

  asio::awaitable<void> wait_until(Instant deadline) const override {
    if (now_ >= deadline)
      co_return;
    asio::steady_timer parked(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    const auto entry = waiters_.emplace(deadline, &parked);
    co_await parked.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    waiters_.erase(entry);
  }

  // Moves to the earliest awaited deadline and wakes everyone due; false when nobody waits.
  bool advance() {
    if (waiters_.empty())
      return false;
    now_ = std::max(now_, waiters_.begin()->first);
    for (auto it = waiters_.begin(); it != waiters_.end() && it->first <= now_; ++it)
      it->second->cancel();
    return true;
  }

private:
  Instant now_{};
  mutable std::multimap<Instant, asio::steady_timer*> waiters_;
};

// Runs the io_context in virtual time until `done` holds or nothing is left to wait for.
template <typename Done> void run_virtual(asio::io_context& io, VirtualLinkClock& clock, Done done) {
  int idle_polls = 0;
  while (!done()) {
    io.restart();
    if (io.poll() > 0) {
      idle_polls = 0;
      continue;
    }
    if (++idle_polls < 2)
      continue;
    idle_polls = 0;
    if (!clock.advance())
      return;
  }
}

template <typename T>
std::optional<T> run_virtual(asio::io_context& io, VirtualLinkClock& clock, asio::awaitable<T> operation) {
  std::optional<T> outcome;
  auto keep = [](asio::awaitable<T> inner, std::optional<T>& out) -> asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  asio::co_spawn(io, keep(std::move(operation), outcome), [](std::exception_ptr failure) {
    if (failure)
      std::rethrow_exception(failure);
  });
  run_virtual(io, clock, [&] { return outcome.has_value(); });
  return outcome;
}

} // namespace tessaline::wireless::test
