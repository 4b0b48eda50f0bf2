#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "support/channels/wait_queue.hpp"

namespace tessaline::channels {

namespace detail {
struct NotifyCore {
  std::mutex mutex;
  bool permit = false;
  std::uint64_t generation = 0; // advanced by notify_waiters
  ParkedWaiters waiters;
};
} // namespace detail

// A wake-up signal without a value. Copies share one signal.
class Notify {
public:
  Notify() : core_(std::make_shared<detail::NotifyCore>()) {}

  // Wakes one waiting task, or leaves a permit for the next `notified` when none waits (several
  // calls leave one permit).
  void notify_one() {
    // A wake-up is only a hint to re-check, so the permit is what the woken task takes.
    std::lock_guard lock(core_->mutex);
    core_->permit = true;
    core_->waiters.wake_one();
  }

  // Wakes every task waiting in `notified` now; leaves no permit. (A select waits for
  // notify_one only.)
  void notify_waiters() {
    std::lock_guard lock(core_->mutex);
    ++core_->generation;
    core_->waiters.wake_all();
  }

  asio::awaitable<void> notified() {
    std::uint64_t start;
    {
      std::lock_guard lock(core_->mutex);
      if (std::exchange(core_->permit, false))
        co_return;
      start = core_->generation;
    }
    for (;;) {
      co_await detail::async_park(
          core_, &detail::NotifyCore::waiters,
          [core = core_.get(), start] { return core->permit || core->generation != start; }, asio::use_awaitable);
      std::lock_guard lock(core_->mutex);
      if (core_->generation != start || std::exchange(core_->permit, false))
        co_return;
    }
  }

  // Takes the permit when one is left.
  std::optional<bool> poll() {
    std::lock_guard lock(core_->mutex);
    if (!core_->permit)
      return std::nullopt;
    core_->permit = false;
    return true;
  }

  // Completes when a permit is there to take.
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return detail::async_park(
        core_, &detail::NotifyCore::waiters, [core = core_.get()] { return core->permit; }, std::forward<Token>(token),
        std::move(fallback));
  }

private:
  std::shared_ptr<detail::NotifyCore> core_;
};

} // namespace tessaline::channels
