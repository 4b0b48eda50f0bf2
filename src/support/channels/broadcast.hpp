#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "support/channels/wait_queue.hpp"

namespace tessaline::channels {

namespace detail {
template <typename T> struct BroadcastCore {
  explicit BroadcastCore(std::size_t limit) : capacity(limit) {}
  std::mutex mutex;
  std::deque<T> ring;          // the newest `capacity` values
  std::uint64_t first_seq = 0; // sequence number of ring.front()
  std::size_t capacity;
  std::size_t senders = 1; // strong senders only
  std::size_t receivers = 0;
  ParkedWaiters waiters;
  std::uint64_t next_seq() const { return first_seq + ring.size(); }
};
} // namespace detail

template <typename T> class BroadcastReceiver;
template <typename T> class WeakBroadcastSender;

// Every receiver sees every value it can still reach; a receiver that falls more than `capacity`
// values behind skips the oldest and carries on. Sending never waits.
template <typename T> class BroadcastSender {
public:
  BroadcastSender(const BroadcastSender& other) : core_(other.core_) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  BroadcastSender(BroadcastSender&&) noexcept = default;
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~BroadcastSender() {
    if (!core_)
      return;
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0)
      core_->waiters.wake_all();
  }

  // False when no receiver exists; the value is then dropped.
  bool send(T value) {
    std::lock_guard lock(core_->mutex);
    if (core_->receivers == 0)
      return false;
    core_->ring.push_back(std::move(value));
    if (core_->ring.size() > core_->capacity) {
      core_->ring.pop_front();
      ++core_->first_seq;
    }
    core_->waiters.wake_all();
    return true;
  }

  BroadcastReceiver<T> subscribe() const;
  WeakBroadcastSender<T> downgrade() const { return WeakBroadcastSender<T>(core_); }

  std::size_t receiver_count() const {
    std::lock_guard lock(core_->mutex);
    return core_->receivers;
  }

private:
  friend class WeakBroadcastSender<T>;
  template <typename U> friend auto broadcast(std::size_t capacity);
  // Adopts a sender already counted under the lock.
  struct Adopt {};
  BroadcastSender(std::shared_ptr<detail::BroadcastCore<T>> core, Adopt) : core_(std::move(core)) {}
  std::shared_ptr<detail::BroadcastCore<T>> core_;
};

// Reaches the channel only while some strong sender lives; holding it keeps no session alive.
template <typename T> class WeakBroadcastSender {
public:
  WeakBroadcastSender() = default;
  std::optional<BroadcastSender<T>> upgrade() const {
    auto core = core_.lock();
    if (!core)
      return std::nullopt;
    std::lock_guard lock(core->mutex);
    if (core->senders == 0)
      return std::nullopt;
    ++core->senders;
    return BroadcastSender<T>(core, typename BroadcastSender<T>::Adopt{});
  }

private:
  friend class BroadcastSender<T>;
  explicit WeakBroadcastSender(std::weak_ptr<detail::BroadcastCore<T>> core) : core_(std::move(core)) {}
  std::weak_ptr<detail::BroadcastCore<T>> core_;
};

template <typename T> class BroadcastReceiver {
public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : core_(std::move(other.core_)), cursor_(other.cursor_), skipped_(other.skipped_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    std::swap(core_, other.core_);
    std::swap(cursor_, other.cursor_);
    std::swap(skipped_, other.skipped_);
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() {
    if (!core_)
      return;
    std::lock_guard lock(core_->mutex);
    --core_->receivers;
  }

  // The next value this receiver can still reach; nullopt once every sender is gone and nothing
  // is left to read.
  asio::awaitable<std::optional<T>> recv() {
    for (;;) {
      if (auto outcome = poll())
        co_return std::move(*outcome);
      co_await async_wait_ready(asio::use_awaitable);
    }
  }

  // How many values this receiver has missed by lagging.
  std::uint64_t skipped() const { return skipped_; }

  std::optional<std::optional<T>> poll() {
    std::lock_guard lock(core_->mutex);
    if (cursor_ < core_->first_seq) {
      skipped_ += core_->first_seq - cursor_;
      cursor_ = core_->first_seq;
    }
    if (cursor_ < core_->next_seq()) {
      std::optional<T> value(core_->ring[static_cast<std::size_t>(cursor_ - core_->first_seq)]);
      ++cursor_;
      return value;
    }
    if (core_->senders == 0)
      return std::optional<std::optional<T>>(std::in_place); // closed
    return std::nullopt;
  }

  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return detail::async_park(
        core_, &detail::BroadcastCore<T>::waiters,
        [core = core_.get(), cursor = cursor_] { return cursor < core->next_seq() || core->senders == 0; },
        std::forward<Token>(token), std::move(fallback));
  }

private:
  friend class BroadcastSender<T>;
  template <typename U> friend auto broadcast(std::size_t capacity);
  BroadcastReceiver(std::shared_ptr<detail::BroadcastCore<T>> core, std::uint64_t cursor)
      : core_(std::move(core)), cursor_(cursor) {}
  std::shared_ptr<detail::BroadcastCore<T>> core_;
  std::uint64_t cursor_;
  std::uint64_t skipped_ = 0;
};

template <typename T> BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
  std::lock_guard lock(core_->mutex);
  ++core_->receivers;
  return BroadcastReceiver<T>(core_, core_->next_seq());
}

// A broadcast channel keeping the newest `capacity` values (at least 1).
template <typename T> auto broadcast(std::size_t capacity) {
  auto core = std::make_shared<detail::BroadcastCore<T>>(capacity == 0 ? 1 : capacity);
  core->receivers = 1;
  return std::pair<BroadcastSender<T>, BroadcastReceiver<T>>(
      BroadcastSender<T>(core, typename BroadcastSender<T>::Adopt{}), BroadcastReceiver<T>(core, 0));
}

} // namespace tessaline::channels
