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

// Awaits `operation` beside a timer of `limit` on `clock`: its result, or nullopt when the limit came first
// (the operation is cancelled then and has finished before this returns). The limit holds at exactly `limit`:
// an operation still running then has failed it. T must be default-constructible, because the losing side
// still hands back a value.
template <typename T>
asio::awaitable<std::optional<T>> with_time_limit(asio::awaitable<T> operation,
                                                  std::chrono::steady_clock::duration limit, const Clock& clock) {
  using namespace asio::experimental::awaitable_operators;
  Timer timer(co_await asio::this_coro::executor, clock, WaitKind::time_limit);
  timer.expires_after(limit);
  auto outcome = co_await (std::move(operation) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0)
    co_return std::move(std::get<0>(outcome));
  co_return std::nullopt;
}

} // namespace tessaline
