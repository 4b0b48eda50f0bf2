#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "support/channels/wait_queue.hpp"

namespace tessaline::ble {

using SteadyTime = std::chrono::steady_clock::time_point;

namespace detail {
struct AlarmCore {
  std::mutex mutex;
  bool rung = false;
  channels::detail::ParkedWaiters waiters;
};
// Marks the alarm rung and wakes whoever waits on it.
void ring(AlarmCore& core);
} // namespace detail

// Rings once, at its deadline. It waits like a channel receiver (poll, async_wait_ready), so it can
// be awaited beside channels with the select helpers; dropping it cancels it.
class Alarm {
public:
  Alarm(std::shared_ptr<detail::AlarmCore> core, std::shared_ptr<void> keeper)
      : core_(std::move(core)), keeper_(std::move(keeper)) {}

  // True once the deadline has come.
  std::optional<bool> poll() {
    std::lock_guard hold(core_->mutex);
    if (core_->rung)
      return true;
    return std::nullopt;
  }

  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor fallback = {}) {
    return channels::detail::async_park(
        core_, &detail::AlarmCore::waiters, [core = core_.get()] { return core->rung; }, std::forward<Token>(token),
        std::move(fallback));
  }

  asio::awaitable<void> wait() {
    while (!poll())
      co_await async_wait_ready(asio::use_awaitable);
  }

private:
  std::shared_ptr<detail::AlarmCore> core_;
  std::shared_ptr<void> keeper_; // what keeps the alarm armed (a timer), released with it
};

// The time the Bluetooth worker and transport read and wait on: the steady clock and the runtime's
// timers in the receiver, a clock that moves only when told in tests.
class WorkerTime {
public:
  virtual ~WorkerTime() = default;
  virtual SteadyTime now() const = 0;
  // An alarm whose waiters complete on `executor`; a deadline already passed rings at once.
  virtual Alarm alarm_at(asio::any_io_executor executor, SteadyTime deadline) const = 0;

  Alarm alarm_after(asio::any_io_executor executor, std::chrono::steady_clock::duration delay) const {
    return alarm_at(std::move(executor), now() + delay);
  }
};

// The steady clock with Asio timers.
std::shared_ptr<const WorkerTime> steady_worker_time();

// Waits until `deadline` on `time`.
asio::awaitable<void> sleep_until(const WorkerTime& time, SteadyTime deadline);

} // namespace tessaline::ble
