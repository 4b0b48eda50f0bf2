#pragma once

// The link's loops on the support time facility's virtual clock: the clock stands still while the runtime has work
// and jumps to the earliest deadline once everything is idle. Loopback datagrams are queued at the receiver as the
// send returns, so an idle runtime has nothing in flight and every deadline is met at its exact instant.

#include <chrono>
#include <exception>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/clock.hpp"
#include "support/timer.hpp"
#include "support/virtual_time.hpp"

namespace tessaline::wireless::test {

inline std::chrono::milliseconds elapsed(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() -
                                                               std::chrono::steady_clock::time_point{});
}

// Returns once `deadline` is reached on `clock`, or at once when it already is.
inline asio::awaitable<void> wait_until(const Clock& clock, std::chrono::steady_clock::time_point deadline) {
  Timer timer(co_await asio::this_coro::executor, clock);
  timer.expires_at(deadline);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// Runs `operation` in virtual time until it ends; nothing when it cannot end (nothing left to wait for).
template <typename T>
std::optional<T> run_virtual(asio::io_context& io, VirtualTime& time, asio::awaitable<T> operation) {
  std::optional<T> outcome;
  auto keep = [](asio::awaitable<T> inner, std::optional<T>& out) -> asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  asio::co_spawn(io, keep(std::move(operation), outcome), [](std::exception_ptr failure) {
    if (failure)
      std::rethrow_exception(failure);
  });
  (void)time.run_until([&] { return outcome.has_value(); });
  return outcome;
}

} // namespace tessaline::wireless::test
