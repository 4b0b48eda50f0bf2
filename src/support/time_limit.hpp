#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/clock.hpp"
#include "support/timer.hpp"

namespace tessaline {

namespace detail {

// The operation's result, or nullopt when a timer of `kind` at `expiry` fired first (the operation is cancelled
// then and has finished before this returns).
template <typename T>
asio::awaitable<std::optional<T>> race_timer(asio::awaitable<T> operation, std::chrono::steady_clock::time_point expiry,
                                             const Clock& clock, WaitKind kind) {
  using namespace asio::experimental::awaitable_operators;
  Timer timer(co_await asio::this_coro::executor, clock, kind);
  timer.expires_at(expiry);
  auto outcome = co_await (std::move(operation) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0)
    co_return std::move(std::get<0>(outcome));
  co_return std::nullopt;
}

} // namespace detail

// Awaits `operation` beside a timer of `limit` on `clock`: its result, or nullopt when the limit came first
// (the operation is cancelled then and has finished before this returns). The limit holds at exactly `limit`:
// an operation still running then has failed it. T must be default-constructible, because the losing side
// still hands back a value.
template <typename T>
asio::awaitable<std::optional<T>> with_time_limit(asio::awaitable<T> operation,
                                                  std::chrono::steady_clock::duration limit, const Clock& clock) {
  // The limit counts from the moment this is awaited.
  co_return co_await detail::race_timer(std::move(operation), clock.steady_now() + limit, clock, WaitKind::time_limit);
}

// Awaits `operation` until `deadline` on `clock`: its result, or nullopt once the deadline came first (the
// operation is cancelled then). Unlike a time limit this is a wait that is expected to run out, such as a
// receive that lasts until the next resend, so virtual time moves on to the deadline as to any other.
template <typename T>
asio::awaitable<std::optional<T>> until_deadline(asio::awaitable<T> operation,
                                                 std::chrono::steady_clock::time_point deadline, const Clock& clock) {
  return detail::race_timer(std::move(operation), deadline, clock, WaitKind::deadline);
}

} // namespace tessaline
