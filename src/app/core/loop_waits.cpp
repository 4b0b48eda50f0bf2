#include "app/core/loop_waits.hpp"

// g++ 12 inlines Asio's frame allocator into these coroutines and then reports its own matching operator new and
// delete as mismatched (a known false positive of that compiler).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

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
    std::shared_ptr<asio::cancellation_signal> signal;
  };

  asio::any_io_executor executor;
  std::array<Slot, slot_count> slots;
  bool timer_parked = false;
  Timer* timer = nullptr; // the timer of the parked wait
  std::uint64_t timer_generation = 0;
  bool rung = false;                      // a wait completed while the loop was not parked
  std::move_only_function<void()> resume; // the loop, parked in next()

  void ring() {
    if (!resume) {
      rung = true;
      return;
    }
    // Every caller is a completion the executor itself runs (channel wake-ups and the timer's are posted), so the
    // loop resumes here without another trip through the executor's queue. The resume function is moved out first
    // and the caller holds the state: the loop may end in it and drop its LoopWaits.
    auto loop = std::exchange(resume, nullptr);
    loop();
  }

  void drop(Slot& slot) {
    ++slot.generation;
    slot.source = nullptr;
    if (auto signal = std::exchange(slot.signal, nullptr))
      signal->emit(asio::cancellation_type::terminal);
  }
};

void LoopWaits::SlotHandler::operator()(std::error_code error) {
  auto& entry = state->slots[slot];
  if (entry.generation != generation)
    return; // dropped meanwhile: a newer wait, or none, is what counts
  entry.source = nullptr;
  entry.signal.reset();
  if (!error)
    state->ring();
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
  entry.signal = std::make_shared<asio::cancellation_signal>();
  return true;
}

LoopWaits::SlotHandler LoopWaits::handler_for(std::size_t slot) {
  auto& entry = state_->slots[slot];
  return SlotHandler{state_, slot, entry.generation, entry.signal};
}

void LoopWaits::keep_timer(Timer& timer, Timer::TimePoint at) {
  auto& state = *state_;
  if (timer.expiry() != at) {
    timer.expires_at(at); // the parked wait, if any, ends aborted
    ++state.timer_generation;
    state.timer_parked = false;
  }
  if (state.timer_parked || at == Timer::TimePoint::max())
    return;
  state.timer_parked = true;
  state.timer = &timer;
  timer.async_wait([state = state_, generation = state.timer_generation](std::error_code error) {
    if (state->timer_generation != generation)
      return;
    state->timer_parked = false;
    if (!error)
      state->ring();
  });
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
  ++state.timer_generation;
  if (std::exchange(state.timer_parked, false) && state.timer != nullptr)
    state.timer->cancel();
  state.timer = nullptr;
}

} // namespace tessaline::core
