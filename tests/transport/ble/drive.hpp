#pragma once

#include <exception>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace tessaline::ble::testing {

// Starts a task on the test's own runtime; its result appears once it has run to the end.
template <typename T> std::shared_ptr<std::optional<T>> spawn(asio::io_context& io, asio::awaitable<T> task) {
  auto result = std::make_shared<std::optional<T>>();
  asio::co_spawn(io, std::move(task), [result](std::exception_ptr thrown, T value) {
    if (thrown)
      std::rethrow_exception(thrown);
    result->emplace(std::move(value));
  });
  return result;
}

inline std::shared_ptr<bool> spawn(asio::io_context& io, asio::awaitable<void> task) {
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(io, std::move(task), [done](std::exception_ptr thrown) {
    if (thrown)
      std::rethrow_exception(thrown);
    *done = true;
  });
  return done;
}

// Runs everything that is ready now, without waiting for anything.
inline void run_ready(asio::io_context& io) {
  io.restart();
  io.poll();
}

} // namespace tessaline::ble::testing
