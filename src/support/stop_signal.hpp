#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/clock.hpp"

namespace tessaline {

// A stop request that a thread with no runtime of its own waits on between its steps. A wait lasts `duration` on
// the given clock (a virtual clock wakes it only when advanced that far) and ends at once when stop is asked for,
// also when that happened before the wait began.
class StopSignal {
public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void request_stop();
  bool stop_requested() const;

  // True when stop was asked for, false when the time ran out first.
  bool wait_for(std::chrono::steady_clock::duration duration, const Clock& clock);

private:
  // Shared with the wakes a virtual clock holds, which may still run after a wait has ended.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A pause of `delay` on `clock`: on a virtual clock it ends only once the clock is advanced that far.
void wait_on_clock(std::chrono::steady_clock::duration delay, const Clock& clock);
// A pause of `delay` on the program's own clock, for the sleeper a service takes where tests give theirs.
void wait_on_system_clock(std::chrono::milliseconds delay);

} // namespace tessaline
