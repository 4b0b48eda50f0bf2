#include "support/clock.hpp"

namespace tessaline {

std::int64_t SystemClock::unix_millis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::performance_counter() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::int64_t ManualClock::unix_millis() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return unix_millis_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
}

std::int64_t ManualClock::performance_counter() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return elapsed_.count();
}

void ManualClock::advance(std::chrono::nanoseconds step) {
  std::lock_guard<std::mutex> hold(mutex_);
  elapsed_ += step;
}

void ManualClock::set_unix_millis(std::int64_t value) {
  std::lock_guard<std::mutex> hold(mutex_);
  unix_millis_ = value - std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
}

}  // namespace tessaline
