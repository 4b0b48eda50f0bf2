#include "app/core/loop_waits.hpp"

#include "support/coroutine_frames.hpp"

#include <optional>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace tessaline::core {

struct LoopWaits::State {
  explicit State(asio::any_io_executor run_on) : executor(std::move(run_on)) {}

  struct Slot {
    const void* source = nullptr; // what the parked wait waits on; nullptr: none parked
    std::uint64_t generation = 0; // advanced whenever the parked wait is dropped
    // Cancels the parked wait. One for every wait of the slot, so re-arming allocates none: a dropped wait gives it
    // up at once (its cancellation handler is cleared right after it ran), and a completed one clears it as it
    // completes. The handler it holds owns the wait, which owns this state, a cycle either clearing breaks.
    asio::cancellation_signal signal;
  };

  struct TimerSlot {
    bool parked = false;
    Timer* timer = nullptr; // the timer of the parked wait
    std::uint64_t generation = 0;
  };

  asio::any_io_executor executor;
  std::array<Slot, slot_count> slots;
  std::array<TimerSlot, 2> timers;
  bool rung = false;                      // a wait completed while the loop was not parked
  std::move_only_function<void()> resume; // the loop, parked in next()

  void ring() {
    if (!resume) {
      rung = true;
      return;
    }
    // Every caller is a completion the executor itself runs (the timer's and most channel wake-ups are posted;
    // a queue's in-place wake-up runs in its sender, on this executor, after the queue's mutex was released), so
    // the loop resumes here without another trip through the executor's queue. The resume function is moved out
    // first and the caller holds the state: the loop may end in it and drop its LoopWaits.
    auto loop = std::exchange(resume, nullptr);
    loop();
  }

  void drop(Slot& slot) {
    ++slot.generation;
    if (std::exchange(slot.source, nullptr) == nullptr)
      return; // none parked, so no cancellation handler is installed either
    slot.signal.emit(asio::cancellation_type::terminal);
    // A wait the channel had already completed ignores the cancellation; its handler, which owns the wait, goes
    // here either way, and the wait's own completion finds the signal no longer its own.
    slot.signal.slot().clear();
  }
};

void LoopWaits::SlotHandler::operator()(std::error_code error) {
  auto& entry = state->slots[slot];
  if (entry.generation != generation)
    return; // dropped meanwhile: a newer wait, or none, is what counts
  entry.source = nullptr;
  if (!error)
    state->ring();
}

LoopWaits::SlotHandler::cancellation_slot_type LoopWaits::SlotHandler::get_cancellation_slot() const noexcept {
  auto& entry = state->slots[slot];
  if (entry.generation != generation)
    return {};
  return entry.signal.slot();
}

LoopWaits::LoopWaits(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

LoopWaits::~LoopWaits() { cancel_all(); }

const asio::any_io_executor& LoopWaits::executor() const { return state_->executor; }

bool LoopWaits::prepare(std::size_t slot, const void* source) {
  auto& entry = state_->slots.at(slot);
  if (entry.source == source)
    return false; // parked on this source already, or no wait wanted and none parked
  if (entry.source != nullptr)
    state_->drop(entry);
  if (source == nullptr)
    return false;
  entry.source = source;
  return true;
}

bool LoopWaits::parked_on(std::size_t slot, const void* source) const {
  return source != nullptr && state_->slots.at(slot).source == source;
}

LoopWaits::SlotHandler LoopWaits::handler_for(std::size_t slot) {
  auto& entry = state_->slots[slot];
  return SlotHandler{state_, slot, entry.generation};
}

void LoopWaits::park_timer(std::size_t slot, Timer& timer, Timer::TimePoint at) {
  auto& entry = state_->timers[slot];
  if (timer.expiry() != at) {
    timer.expires_at(at); // the parked wait, if any, ends aborted
    ++entry.generation;
    entry.parked = false;
  }
  if (entry.parked || at == Timer::TimePoint::max())
    return;
  entry.parked = true;
  entry.timer = &timer;
  timer.async_wait([state = state_, slot, generation = entry.generation](std::error_code error) {
    auto& completed = state->timers[slot];
    if (completed.generation != generation)
      return;
    completed.parked = false;
    if (!error)
      state->ring();
  });
}

void LoopWaits::keep_timers(Timer& first, Timer& second, Timer::TimePoint at, Timer::TimePoint then) {
  const std::array<Timer*, 2> timers{&first, &second};
  const std::array<Timer::TimePoint, 2> wanted{at, then};
  std::array<bool, 2> used{};
  std::array<bool, 2> covered{};
  // A wait already parked for a wanted expiry stays, on whichever timer it is.
  for (std::size_t t = 0; t < 2; ++t) {
    const auto& entry = state_->timers[t];
    for (std::size_t w = 0; w < 2; ++w) {
      if (!covered[w] && wanted[w] != Timer::TimePoint::max() && entry.parked && entry.timer == timers[t] &&
          timers[t]->expiry() == wanted[w]) {
        covered[w] = used[t] = true;
        break;
      }
    }
  }
  for (std::size_t w = 0; w < 2; ++w) {
    if (covered[w] || wanted[w] == Timer::TimePoint::max())
      continue;
    const std::size_t t = used[0] ? 1 : 0;
    used[t] = true;
    park_timer(t, *timers[t], wanted[w]);
  }
  // A timer left over waits for nothing, or it would wake the loop for a deadline that is gone.
  for (std::size_t t = 0; t < 2; ++t) {
    if (!used[t])
      park_timer(t, *timers[t], Timer::TimePoint::max());
  }
}

asio::awaitable<void> LoopWaits::next() {
  if (std::exchange(state_->rung, false))
    co_return;
  // The initiation captures a plain pointer: g++ 12 destroys temporaries of a co_await expression twice, which a
  // captured shared_ptr would not survive. This object, and so the state, outlives the wait.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [state = state_.get()](auto handler) {
        state->resume = [handler = std::move(handler)]() mutable { std::move(handler)(); };
      },
      asio::use_awaitable);
}

void LoopWaits::cancel_all() {
  auto& state = *state_;
  for (auto& slot : state.slots)
    state.drop(slot);
  for (auto& entry : state.timers) {
    ++entry.generation;
    if (std::exchange(entry.parked, false) && entry.timer != nullptr)
      entry.timer->cancel();
    entry.timer = nullptr;
  }
}

} // namespace tessaline::core
