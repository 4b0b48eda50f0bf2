/*
 * Reads time from the standard clocks for real use, and keeps a virtual time that moves only when
 * told to. The virtual side derives wall, steady and counter readings from one elapsed count, held
 * with the pending waits behind a single mutex. ManualClock only forwards to that shared state. A
 * wait enters through `add` and leaves either through `remove` or when `advance` reaches its
 * deadline, whichever takes the lock first.
 */
#include "support/clock.hpp"

#include <vector>

namespace tessaline {

std::int64_t SystemClock::unix_millis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const { return std::chrono::steady_clock::now(); }

// The steady clock's epoch is unspecified, so only differences between two readings mean anything.
std::int64_t SystemClock::performance_counter() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// The clock's state lives here, shared with the timers that wait on it, so a timer may outlive the clock
// (in a coroutine frame destroyed with its I/O context) without touching freed memory.
class ManualClock::Waits final : public WaitQueue {
public:
  explicit Waits(std::int64_t unix_millis) : unix_millis_(unix_millis) {}

  // The deadline check and the insertion share one lock hold; otherwise an `advance` in between
  // could pass the deadline and leave the wait parked until the next one.
  std::optional<std::uint64_t> add(TimePoint deadline, WaitKind kind, Wake wake) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (deadline <= now_locked())
      return std::nullopt;
    const std::uint64_t id = ++last_id_;
    entries_.emplace(Key{deadline, id}, Entry{kind, std::move(wake)});
    deadlines_.emplace(id, deadline);
    if (kind == WaitKind::time_limit)
      ++time_limits_;
    return id;
  }

  // Once `advance` has collected a wait its id is unknown here, so removing it then does not stop
  // the wake.
  void remove(std::uint64_t id) override {
    std::optional<Entry> removed;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      const auto found = deadlines_.find(id);
      if (found == deadlines_.end())
        return;
      const auto entry = entries_.find(Key{found->second, id});
      removed.emplace(std::move(entry->second));
      forget(entry, found);
    }
    // `removed` is destroyed here, outside the lock: its wake may own things whose destructors lock again.
  }

  // Wakes are collected under the lock and called after it is released, so a wake may itself add,
  // remove or read the time. With waits at 10, 20 and 30 ms, advancing from 0 by 20 ms wakes the
  // first two, and both read 20 ms.
  void advance(std::chrono::nanoseconds step) {
    std::vector<Wake> due;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      elapsed_ += step;
      const TimePoint now = now_locked();
      while (!entries_.empty() && entries_.begin()->first.first <= now) {
        const auto entry = entries_.begin();
        due.push_back(std::move(entry->second.wake));
        forget(entry, deadlines_.find(entry->first.second));
      }
    }
    for (auto& wake : due)
      wake();
  }

  std::int64_t unix_millis() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // Truncates the total, not each step: two advances of 600 us add 1 ms here.
    return unix_millis_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
  }
  TimePoint steady_now() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return now_locked();
  }
  std::int64_t performance_counter() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return elapsed_.count();
  }
  void set_unix_millis(std::int64_t value) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Moves only the base, leaving steady time and deadlines alone. With 5000 ms elapsed, setting
    // 9000 stores 4000, which reads back as 9000.
    unix_millis_ = value - std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
  }
  std::optional<TimePoint> next_deadline() const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (entries_.empty())
      return std::nullopt;
    return entries_.begin()->first.first;
  }
  std::size_t pending_waits() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_.size();
  }
  std::size_t pending_time_limits() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return time_limits_;
  }

private:
  // Ordered by deadline, then by the order of arming.
  using Key = std::pair<TimePoint, std::uint64_t>;
  struct Entry {
    WaitKind kind;
    Wake wake;
  };

  // The caller holds `mutex_`; it is not recursive, so locked code must use this instead of
  // `steady_now`.
  TimePoint now_locked() const {
    return TimePoint(std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
  }
  // Keeps both maps and the time-limit count in step; the kind must be read before the entry is
  // erased.
  void forget(std::map<Key, Entry>::iterator entry, std::map<std::uint64_t, TimePoint>::iterator deadline) {
    if (entry->second.kind == WaitKind::time_limit)
      --time_limits_;
    entries_.erase(entry);
    deadlines_.erase(deadline);
  }

  mutable std::mutex mutex_;
  std::int64_t unix_millis_;
  std::chrono::nanoseconds elapsed_{0};
  std::uint64_t last_id_ = 0;
  std::map<Key, Entry> entries_;
  // Lets `remove` rebuild an entry's key from the id alone.
  std::map<std::uint64_t, TimePoint> deadlines_;
  std::size_t time_limits_ = 0;
};

ManualClock::ManualClock(std::int64_t unix_millis) : waits_(std::make_shared<Waits>(unix_millis)) {}

std::int64_t ManualClock::unix_millis() const { return waits_->unix_millis(); }
ManualClock::TimePoint ManualClock::steady_now() const { return waits_->steady_now(); }
std::int64_t ManualClock::performance_counter() const { return waits_->performance_counter(); }
std::shared_ptr<WaitQueue> ManualClock::wait_queue() const { return waits_; }
void ManualClock::advance(std::chrono::nanoseconds step) { waits_->advance(step); }
void ManualClock::set_unix_millis(std::int64_t value) { waits_->set_unix_millis(value); }
std::optional<ManualClock::TimePoint> ManualClock::next_deadline() const { return waits_->next_deadline(); }
std::size_t ManualClock::pending_waits() const { return waits_->pending_waits(); }
std::size_t ManualClock::pending_time_limits() const { return waits_->pending_time_limits(); }

} // namespace tessaline
