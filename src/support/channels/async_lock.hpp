#pragma once

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "support/channels/notify.hpp"

namespace tessaline::channels {

class AsyncLock;

// Holds an AsyncLock until it is destroyed. Move-only; it keeps the lock's state alive on its own, so it may
// outlive every AsyncLock copy.
class AsyncLockGuard {
public:
  AsyncLockGuard(AsyncLockGuard&& other) noexcept : permit_(std::exchange(other.permit_, std::nullopt)) {}
  AsyncLockGuard& operator=(AsyncLockGuard&& other) noexcept {
    if (this != &other) {
      release();
      permit_ = std::exchange(other.permit_, std::nullopt);
    }
    return *this;
  }
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard() { release(); }

private:
  friend class AsyncLock;
  explicit AsyncLockGuard(Notify permit) : permit_(std::move(permit)) {}
  void release() {
    if (permit_)
      std::exchange(permit_, std::nullopt)->notify_one();
  }
  std::optional<Notify> permit_;
};

// A mutual-exclusion lock for tasks: one permit, handed to the longest waiter when it is given back. Copies
// share one lock. Waiting is cancellable; a cancelled waiter takes nothing.
class AsyncLock {
public:
  AsyncLock() { permit_.notify_one(); }

  asio::awaitable<AsyncLockGuard> lock() {
    co_await permit_.notified();
    co_return AsyncLockGuard(permit_);
  }

  // Never waits.
  std::optional<AsyncLockGuard> try_lock() {
    if (!permit_.poll())
      return std::nullopt;
    return AsyncLockGuard(permit_);
  }

private:
  Notify permit_;
};

} // namespace tessaline::channels
