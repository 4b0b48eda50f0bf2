#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <utility>

namespace tessaline {

// Awaits `operation` beside a timer of `limit`: its result, or nullopt when the timer fired first (the
// operation is cancelled then and has finished before this returns). T must be default-constructible,
// because the losing side still hands back a value.
template <typename T>
asio::awaitable<std::optional<T>> with_time_limit(asio::awaitable<T> operation,
                                                  std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto outcome = co_await (std::move(operation) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0)
    co_return std::move(std::get<0>(outcome));
  co_return std::nullopt;
}

} // namespace tessaline
