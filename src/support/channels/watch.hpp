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
template <typename T> struct WatchCore {
  explicit WatchCore(T initial) : value(std::move(initial)) {}
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  std::size_t receivers = 0;
  ParkedWaiters waiters;
  ParkedWaiters closed_waiters; // senders waiting for the last receiver to go
};
} // namespace detail

template <typename T> class WatchReceiver;

// Holds the latest value; receivers see only the newest, never a backlog.
template <typename T> class WatchSender {
public:
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~WatchSender() { release(); }

  // Stores the value whether or not anyone watches; true when some receiver exists.
  bool send(T value) {
    std::lock_guard lock(core_->mutex);
    core_->value = std::move(value);
    ++core_->version;
    core_->waiters.wake_all();
    return core_->receivers > 0;
  }

  T borrow() const {
    std::lock_guard lock(core_->mutex);
    return core_->value;
  }

  WatchReceiver<T> subscribe() const;

  std::size_t receiver_count() const {
    std::lock_guard lock(core_->mutex);
    return core_->receivers;
  }

  // For select: a producer that ends once nobody watches. `poll_closed` holds while no receiver exists;
  // `async_wait_closed` completes once the last one has gone.
  std::optional<bool> poll_closed() const {
    if (receiver_count() == 0)
      return true;
    return std::nullopt;
  }

  template <typename Token> auto async_wait_closed(Token&& token, asio::any_io_executor fallback = {}) const {
    return detail::async_park(
        core_, &detail::WatchCore<T>::closed_waiters, [core = core_.get()] { return core->receivers == 0; },
        std::forward<Token>(token), std::move(fallback));
  }

private:
  template <typename U> friend auto watch(U initial);
  explicit WatchSender(std::shared_ptr<detail::WatchCore<T>> core) : core_(std::move(core)) {}
  void release() {
    if (!core_)
      return;
    // The last reference may go with this handle: unlock before the core is freed.
    auto core = std::move(core_);
    std::lock_guard lock(core->mutex);
    core->sender_alive = false;
    core->waiters.wake_all();
  }
  std::shared_ptr<detail::WatchCore<T>> core_;
};

template <typename T> class WatchReceiver {
public:
  WatchReceiver(const WatchReceiver& other) : core_(other.core_), seen_(other.seen_) { add(); }
  WatchReceiver(WatchReceiver&& other) noexcept : core_(std::move(other.core_)), seen_(other.seen_) {}
  WatchReceiver& operator=(WatchReceiver other) noexcept {
    std::swap(core_, other.core_);
    std::swap(seen_, other.seen_);
    return *this;
  }
  ~WatchReceiver() {
    if (!core_)
      return;
    std::lock_guard lock(core_->mutex);
    if (--core_->receivers == 0)
      core_->closed_waiters.wake_all();
  }

  T borrow() const {
    std::lock_guard lock(core_->mutex);
    return core_->value;
  }

  // The current value, marked as seen.
  T borrow_and_update() {
    std::lock_guard lock(core_->mutex);
    seen_ = core_->version;
    return core_->value;
  }

  // Waits for a value newer than the last one seen and marks it seen; false once the sender is
  // gone and nothing newer is left.
  asio::awaitable<bool> changed() {
    for (;;) {
      if (auto outcome = poll())
        co_return *outcome;
      co_await async_wait_ready(asio::use_awaitable);
    }
  }

  // Whether a value newer than the last one seen was sent; nothing is marked seen.
  bool has_changed() const {
    std::lock_guard lock(core_->mutex);
    return core_->version != seen_;
  }

  std::optional<bool> poll() {
    std::lock_guard lock(core_->mutex);
    if (core_->version != seen_) {
      seen_ = core_->version;
      return true;
    }
    if (!core_->sender_alive)
      return false;
    return std::nullopt;
  }

  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return detail::async_park(
        core_, &detail::WatchCore<T>::waiters,
        [core = core_.get(), seen = seen_] { return core->version != seen || !core->sender_alive; },
        std::forward<Token>(token), std::move(fallback));
  }

private:
  friend class WatchSender<T>;
  template <typename U> friend auto watch(U initial);
  WatchReceiver(std::shared_ptr<detail::WatchCore<T>> core, std::uint64_t seen) : core_(std::move(core)), seen_(seen) {}
  void add() {
    std::lock_guard lock(core_->mutex);
    ++core_->receivers;
  }
  std::shared_ptr<detail::WatchCore<T>> core_;
  std::uint64_t seen_;
};

template <typename T> WatchReceiver<T> WatchSender<T>::subscribe() const {
  std::uint64_t version;
  {
    std::lock_guard lock(core_->mutex);
    ++core_->receivers;
    version = core_->version;
  }
  return WatchReceiver<T>(core_, version);
}

template <typename T> auto watch(T initial) {
  auto core = std::make_shared<detail::WatchCore<T>>(std::move(initial));
  core->receivers = 1;
  return std::pair<WatchSender<T>, WatchReceiver<T>>(WatchSender<T>(core), WatchReceiver<T>(core, 0));
}

} // namespace tessaline::channels
