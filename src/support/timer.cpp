#include "support/timer.hpp"

#include <asio/post.hpp>

namespace tessaline {

namespace {
// For the inner timer of a virtual clock: long past, so a wait started then completes at once.
constexpr Timer::TimePoint already{};
} // namespace

Timer::State::State(const asio::any_io_executor& executor, const Clock& source, WaitKind wait_kind)
    : inner(executor, TimePoint::max()), clock(&source), queue(source.wait_queue()), kind(wait_kind) {}

Timer::Timer(const asio::any_io_executor& executor, const Clock& clock, WaitKind kind)
    : executor_(executor), state_(std::make_shared<State>(executor, clock, kind)) {}

Timer::~Timer() {
  if (!state_)
    return; // moved from
  unqueue();
  ++state_->generation;
  state_->inner.cancel();
}

void Timer::unqueue() {
  if (state_->queued) {
    state_->queue->remove(*state_->queued);
    state_->queued.reset();
  }
}

std::size_t Timer::expires_at(TimePoint expiry) {
  State& state = *state_;
  ++state.generation;
  state.expiry = expiry;
  if (!state.queue)
    return state.inner.expires_at(expiry);

  unqueue();
  state.reached.reset();
  if (expiry == TimePoint::max())
    return state.inner.expires_at(TimePoint::max());
  // The wake runs on whatever thread advances the clock; the timer is only touched on its own executor.
  auto wake = [executor = executor_, weak = std::weak_ptr<State>(state_), generation = state.generation] {
    asio::post(executor, [weak, generation] {
      const auto state = weak.lock();
      if (!state || state->generation != generation)
        return;
      state->queued.reset();
      state->reached = generation;
      state->inner.expires_at(already);
    });
  };
  state.queued = state.queue->add(expiry, state.kind, std::move(wake));
  if (!state.queued) {
    state.reached = state.generation;
    return state.inner.expires_at(already);
  }
  return state.inner.expires_at(TimePoint::max());
}

std::size_t Timer::expires_after(Duration after) { return expires_at(state_->clock->steady_now() + after); }

std::size_t Timer::cancel() {
  // A new generation, so a wake already on its way cannot turn these cancellations into expiries. The
  // expiry itself stays: re-arm it, keeping the clock's wait.
  State& state = *state_;
  const bool reached = state.reached == state.generation;
  ++state.generation;
  const std::size_t cancelled = state.inner.cancel();
  if (state.queue) {
    if (reached)
      state.reached = state.generation;
    else
      expires_at(state.expiry);
  }
  return cancelled;
}

} // namespace tessaline
