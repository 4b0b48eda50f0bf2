#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "support/channels/item_ring.hpp"
#include "support/channels/wait_queue.hpp"

namespace tessaline::channels {

enum class TrySend { Sent, Full, Closed };

namespace detail {

template <typename T> struct QueueCore {
  explicit QueueCore(std::size_t limit) : capacity(limit) {}
  std::mutex mutex;
  ItemRing<T> items;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
  ParkedWaiters item_waiters;   // the receiver
  ParkedWaiters room_waiters;   // senders of a full bounded channel
  ParkedWaiters closed_waiters; // senders waiting for the receiver to go
};

} // namespace detail

template <typename T> class Receiver;

// The sending end of a multi-producer single-consumer queue. Copies share the channel; the
// receiver sees the channel closed once every copy is gone.
template <typename T> class Sender {
public:
  Sender(const Sender& other) : core_(other.core_) { add_sender(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Waits for room, then enqueues. Room is claimed only under the lock when the value goes in, so
  // a waiting sender holds nothing against the others. False: the receiver is gone and `value`
  // was dropped.
  asio::awaitable<bool> send(T value) const {
    for (;;) {
      if (auto status = try_send_keep(value); status != TrySend::Full)
        co_return status == TrySend::Sent;
      co_await detail::async_park(
          core_, &Core::room_waiters,
          [core = core_.get()] { return !core->receiver_alive || core->items.size() < core->capacity; },
          asio::use_awaitable);
    }
  }

  // Never waits. On Full or Closed the value is dropped.
  TrySend try_send(T value) const { return try_send_keep(value); }

  // Never waits; `value` is moved from only when Sent, so a caller finding the channel full can still wait
  // with it.
  TrySend try_send_keep(T& value) const {
    std::shared_ptr<detail::Waiter> woken;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive)
        return TrySend::Closed;
      if (core_->items.size() >= core_->capacity)
        return TrySend::Full;
      core_->items.push_back(std::move(value));
      woken = core_->item_waiters.claim_one();
    }
    // After the mutex: a receiver's wait that completes in place takes from this very channel.
    if (woken)
      woken->complete(std::error_code{});
    return TrySend::Sent;
  }

  bool is_closed() const {
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }

  // For select: a task that only produces ends once nobody takes its values. `poll_closed` holds once the
  // receiver is gone; `async_wait_closed` completes then. A queue of its own, so a receive's wake-up for
  // a sender waiting for room is never taken by this wait.
  std::optional<bool> poll_closed() const {
    if (is_closed())
      return true;
    return std::nullopt;
  }

  template <typename Token> auto async_wait_closed(Token&& token, asio::any_io_executor fallback = {}) const {
    return detail::async_park(
        core_, &Core::closed_waiters, [core = core_.get()] { return !core->receiver_alive; },
        std::forward<Token>(token), std::move(fallback));
  }

private:
  using Core = detail::QueueCore<T>;
  friend class Receiver<T>;
  template <typename U> friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  template <typename U> friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  void add_sender() {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }

  void release() {
    if (!core_)
      return;
    // The last reference may go with this handle: unlock before the core is freed.
    auto core = std::move(core_);
    std::deque<std::shared_ptr<detail::Waiter>> woken;
    {
      std::lock_guard lock(core->mutex);
      if (--core->senders == 0)
        woken = core->item_waiters.claim_all();
    }
    detail::ParkedWaiters::complete_claimed(woken);
  }

  std::shared_ptr<Core> core_;
};

// The one receiving end. Dropping it closes the channel for senders and releases queued values.
template <typename T> class Receiver {
public:
  // A wait for an item that completes without error is completed after the channel's mutex was released, so a
  // handler that completes in place may take from the channel at once.
  static constexpr bool wakes_unlocked = true;

  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // The next value; nullopt once every sender is gone and the queue is drained.
  asio::awaitable<std::optional<T>> recv() {
    for (;;) {
      if (auto outcome = poll())
        co_return std::move(*outcome);
      co_await async_wait_ready(asio::use_awaitable);
    }
  }

  // A value if one is queued; nullopt when none is (open or closed alike).
  std::optional<T> try_recv() {
    auto outcome = poll();
    if (outcome && *outcome)
      return std::move(**outcome);
    return std::nullopt;
  }

  std::size_t size() const {
    std::lock_guard lock(core_->mutex);
    return core_->items.size();
  }

  // For select: outer empty = nothing yet; inner empty = closed.
  std::optional<std::optional<T>> poll() {
    std::lock_guard lock(core_->mutex);
    if (!core_->items.empty()) {
      std::optional<T> value(std::move(core_->items.front()));
      core_->items.pop_front();
      core_->room_waiters.wake_one();
      return value;
    }
    if (core_->senders == 0)
      return std::optional<std::optional<T>>(std::in_place); // closed
    return std::nullopt;
  }

  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return detail::async_park(
        core_, &Core::item_waiters, [core = core_.get()] { return !core->items.empty() || core->senders == 0; },
        std::forward<Token>(token), std::move(fallback));
  }

private:
  using Core = detail::QueueCore<T>;
  template <typename U> friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  template <typename U> friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  void release() {
    if (!core_)
      return;
    detail::ItemRing<T> dropped;
    std::deque<std::shared_ptr<detail::Waiter>> woken;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped = std::move(core_->items);
      woken = core_->room_waiters.claim_all();
      auto closed = core_->closed_waiters.claim_all();
      woken.insert(woken.end(), closed.begin(), closed.end());
    }
    core_.reset();
    detail::ParkedWaiters::complete_claimed(woken);
    // `dropped` is destroyed here, outside the lock: a value may own a sender of this very channel.
  }

  std::shared_ptr<Core> core_;
};

// A queue of at most `capacity` values (at least 1).
template <typename T> std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto core = std::make_shared<detail::QueueCore<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

// A queue without a limit: sends never wait.
template <typename T> std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto core = std::make_shared<detail::QueueCore<T>>(std::numeric_limits<std::size_t>::max());
  return {Sender<T>(core), Receiver<T>(core)};
}

} // namespace tessaline::channels
