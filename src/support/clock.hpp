#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tessaline {

// What a wait on a clock stands for. A time limit waits beside an operation that normally finishes first
// (a reply, a connection); virtual time lets such operations finish before it fires anything.
enum class WaitKind { deadline, time_limit };

// The waits of a clock that is not the steady clock: Timer registers its expiry here and the clock wakes it
// when its time comes. Safe to use from several threads.
class WaitQueue {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Called once, outside the queue's lock, when the clock reaches the deadline; dropped unused when removed.
  using Wake = std::move_only_function<void()>;

  // The wait's id, or nullopt when the deadline has already been reached (`wake` is then not kept).
  virtual std::optional<std::uint64_t> add(TimePoint deadline, WaitKind kind, Wake wake) = 0;
  // Forgets a wait that has not been woken yet; an unknown id is ignored.
  virtual void remove(std::uint64_t id) = 0;

protected:
  ~WaitQueue() = default;
};

// Time is injected so every timeout rule can be tested in virtual milliseconds.
class Clock {
public:
  virtual ~Clock() = default;
  // Wall time, Unix milliseconds.
  virtual std::int64_t unix_millis() const = 0;
  // Monotonic time for intervals and deadlines.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  // High-resolution counter that orders events within one session (a performance-counter stand-in).
  virtual std::int64_t performance_counter() const = 0;
  // The same where the reading can fail (Windows' counter can): none then. The clocks here always read one.
  virtual std::optional<std::int64_t> try_performance_counter() const { return performance_counter(); }
  // Where Timer waits on this clock. None for a clock whose steady time is std::chrono::steady_clock's: its
  // timers are Asio's steady timers.
  virtual std::shared_ptr<WaitQueue> wait_queue() const { return nullptr; }
};

class SystemClock final : public Clock {
public:
  std::int64_t unix_millis() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  std::int64_t performance_counter() const override;
};

// The process-wide real clock.
const Clock& system_clock();

// The virtual clock: it moves only when told to, and its timers fire only as it moves. Its steady time starts
// at the steady clock's epoch. Safe to read and advance from any thread.
class ManualClock final : public Clock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit ManualClock(std::int64_t unix_millis = 1'700'000'000'000);
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  std::int64_t unix_millis() const override;
  TimePoint steady_now() const override;
  std::int64_t performance_counter() const override;
  std::shared_ptr<WaitQueue> wait_queue() const override;

  // Moves all three times forward together. Every wait whose deadline is reached is woken, in deadline order
  // (waits with the same deadline in the order they were armed), once the clock shows the new time.
  void advance(std::chrono::nanoseconds step);
  void set_unix_millis(std::int64_t value);

  // The earliest deadline of the waits not yet woken.
  std::optional<TimePoint> next_deadline() const;
  std::size_t pending_waits() const;
  // How many of them are time limits, i.e. operations under a time limit that have not finished.
  std::size_t pending_time_limits() const;

private:
  class Waits;
  std::shared_ptr<Waits> waits_;
};

} // namespace tessaline
