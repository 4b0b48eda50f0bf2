/*
 * Lets a thread pause on a given clock while another thread can cut the pause short. On a clock
 * without a wait queue the condition variable does the timing; otherwise a wake registered in the
 * queue sets a flag and notifies that same variable.
 */
#include "support/stop_signal.hpp"

namespace tessaline {

void StopSignal::request_stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->changed.notify_all();
}

bool StopSignal::stop_requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

bool StopSignal::wait_for(std::chrono::steady_clock::duration duration, const Clock& clock) {
  const auto deadline = clock.steady_now() + duration;
  auto queue = clock.wait_queue();
  auto state = state_;
  std::unique_lock lock(state->mutex);
  if (state->stopped)
    return true;
  if (!queue) {
    // The clock is the steady clock itself, so its deadline is one the condition variable understands.
    state->changed.wait_until(lock, deadline, [&] { return state->stopped; });
    return state->stopped;
  }
  auto due = std::make_shared<bool>(false);
  // The wake locks this mutex too, so holding it during add() would deadlock if the queue ran the
  // wake at once.
  lock.unlock();
  const auto id = queue->add(deadline, WaitKind::deadline, [state, due] {
    {
      std::lock_guard inner(state->mutex);
      *due = true;
    }
    state->changed.notify_all();
  });
  lock.lock();
  // No wake was registered, so the wait counts as run out instead of lasting until a stop.
  if (!id)
    *due = true;
  // The predicate is tested before sleeping, so a stop or wake that came while the lock was free
  // is not missed.
  state->changed.wait(lock, [&] { return state->stopped || *due; });
  const bool stopped = state->stopped;
  const bool woken = *due;
  lock.unlock();
  if (id && !woken)
    queue->remove(*id);
  return stopped;
}

void wait_on_clock(std::chrono::steady_clock::duration delay, const Clock& clock) {
  StopSignal never;
  (void)never.wait_for(delay, clock);
}

void wait_on_system_clock(std::chrono::milliseconds delay) { wait_on_clock(delay, system_clock()); }

} // namespace tessaline
