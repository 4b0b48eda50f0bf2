#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "support/channels/wait_queue.hpp"

namespace tessaline::channels {

namespace detail {
template <typename T> struct OneshotCore {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  ParkedWaiters waiters;
};
} // namespace detail

template <typename T> class OneshotSender {
public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~OneshotSender() { release(); }

  // Delivers the one value; false when the receiver is gone (the value is dropped) or the value
  // was already sent.
  bool send(T value) {
    if (!core_)
      return false;
    bool delivered = false;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->receiver_alive) {
        core_->value.emplace(std::move(value));
        delivered = true;
      }
      core_->sender_alive = false;
      core_->waiters.wake_all();
    }
    core_.reset();
    return delivered;
  }

  bool is_closed() const {
    if (!core_)
      return true;
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }

private:
  template <typename U> friend auto oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}
  void release() {
    if (!core_)
      return;
    // The last reference may go with this handle: unlock before the core is freed.
    auto core = std::move(core_);
    std::lock_guard lock(core->mutex);
    core->sender_alive = false;
    core->waiters.wake_all();
  }
  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <typename T> class OneshotReceiver {
public:
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~OneshotReceiver() { release(); }

  // The value; nullopt when the sender went away without sending (or it was already taken).
  asio::awaitable<std::optional<T>> recv() {
    for (;;) {
      if (auto outcome = poll())
        co_return std::move(*outcome);
      co_await async_wait_ready(asio::use_awaitable);
    }
  }

  // Outer empty: still waiting; inner empty: the sender is gone without a value.
  std::optional<std::optional<T>> poll() {
    std::lock_guard lock(core_->mutex);
    if (core_->value) {
      std::optional<T> value = std::move(core_->value);
      core_->value.reset();
      core_->sender_alive = false;
      return value;
    }
    if (!core_->sender_alive)
      return std::optional<std::optional<T>>(std::in_place); // closed
    return std::nullopt;
  }

  // Stops listening: from now on the sender's send fails. Gives the value when it came before, so a reply is
  // either taken here or known to the sender as undelivered, never lost in between.
  std::optional<T> close() {
    if (!core_)
      return std::nullopt;
    std::optional<T> value;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      value = std::move(core_->value);
      core_->value.reset();
    }
    core_.reset();
    return value;
  }

  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return detail::async_park(
        core_, &detail::OneshotCore<T>::waiters,
        [core = core_.get()] { return core->value.has_value() || !core->sender_alive; }, std::forward<Token>(token),
        std::move(fallback));
  }

private:
  template <typename U> friend auto oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}
  void release() {
    if (!core_)
      return;
    std::optional<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped = std::move(core_->value);
      core_->value.reset();
    }
    core_.reset();
  }
  std::shared_ptr<detail::OneshotCore<T>> core_;
};

// A single value handed from one task to another (a reply slot).
template <typename T> auto oneshot() {
  auto core = std::make_shared<detail::OneshotCore<T>>();
  return std::pair<OneshotSender<T>, OneshotReceiver<T>>(OneshotSender<T>(core), OneshotReceiver<T>(core));
}

} // namespace tessaline::channels
