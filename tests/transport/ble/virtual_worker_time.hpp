#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transport/ble/worker_time.hpp"

namespace tessaline::ble::testing {

// Time that moves only when the test says so. Due alarms ring in deadline order.
class VirtualWorkerTime final : public WorkerTime {
public:
  SteadyTime now() const override {
    std::lock_guard hold(mutex_);
    return now_;
  }

  Alarm alarm_at(asio::any_io_executor, SteadyTime deadline) const override {
    auto core = std::make_shared<detail::AlarmCore>();
    {
      std::lock_guard hold(mutex_);
      if (deadline > now_) {
        alarms_.emplace(deadline, core);
        changed_.notify_all();
        return Alarm(std::move(core), nullptr);
      }
    }
    detail::ring(*core);
    return Alarm(std::move(core), nullptr);
  }

  void advance(std::chrono::steady_clock::duration step) { advance_to(now() + step); }

  void advance_to(SteadyTime target) {
    std::vector<std::shared_ptr<detail::AlarmCore>> due;
    {
      std::lock_guard hold(mutex_);
      if (target > now_)
        now_ = target;
      while (!alarms_.empty() && alarms_.begin()->first <= now_) {
        if (auto alive = alarms_.begin()->second.lock())
          due.push_back(std::move(alive));
        alarms_.erase(alarms_.begin());
      }
    }
    for (auto& core : due)
      detail::ring(*core);
  }

  // Moves to the earliest alarm still armed; false when none is.
  bool advance_to_next() {
    auto next = next_deadline();
    if (!next)
      return false;
    advance_to(*next);
    return true;
  }

  std::optional<SteadyTime> next_deadline() const {
    std::lock_guard hold(mutex_);
    prune();
    if (alarms_.empty())
      return std::nullopt;
    return alarms_.begin()->first;
  }

  std::size_t pending() const {
    std::lock_guard hold(mutex_);
    prune();
    return alarms_.size();
  }

  // For alarms armed on another thread: waits until `count` are armed, at most `limit` of real time.
  bool wait_for_pending(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, limit, [&] {
      prune();
      return alarms_.size() >= count;
    });
  }

  // For alarms armed on another thread: waits until one is armed later than `instant`, at most `limit` of real time.
  bool wait_for_alarm_after(SteadyTime instant, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, limit, [&] {
      prune();
      return !alarms_.empty() && alarms_.rbegin()->first > instant;
    });
  }

  // For alarms armed on another thread: waits until one is armed for exactly `deadline`.
  bool wait_for_alarm_at(SteadyTime deadline, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, limit, [&] {
      prune();
      return alarms_.contains(deadline);
    });
  }

  // Moves to the earliest alarm and waits until whoever waited on it has armed its next one: the worker has then
  // done everything that instant asked of it. False when nothing was armed or nothing came.
  bool step() {
    auto next = next_deadline();
    if (!next)
      return false;
    advance_to(*next);
    return wait_for_alarm_after(*next);
  }

  std::chrono::steady_clock::duration elapsed() const { return now() - SteadyTime{}; }

private:
  void prune() const {
    for (auto it = alarms_.begin(); it != alarms_.end();)
      it = it->second.expired() ? alarms_.erase(it) : std::next(it);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  SteadyTime now_{};
  mutable std::multimap<SteadyTime, std::weak_ptr<detail::AlarmCore>> alarms_;
};

} // namespace tessaline::ble::testing
