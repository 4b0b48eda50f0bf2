#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace tessaline {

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
};

class SystemClock final : public Clock {
 public:
  std::int64_t unix_millis() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  std::int64_t performance_counter() const override;
};

// The process-wide real clock.
const Clock& system_clock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_millis = 1'700'000'000'000) : unix_millis_(unix_millis) {}
  std::int64_t unix_millis() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  std::int64_t performance_counter() const override;
  void advance(std::chrono::nanoseconds step);
  void set_unix_millis(std::int64_t value);

 private:
  mutable std::mutex mutex_;
  std::int64_t unix_millis_;
  std::chrono::nanoseconds elapsed_{0};
};

}  // namespace tessaline
