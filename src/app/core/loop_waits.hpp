#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "support/timer.hpp"

namespace tessaline::core {

// The coordinator loop's waits, kept parked from one pass to the next. Each channel source and the wake timer has
// at most one wait in flight; a pass re-arms only the waits that completed, so a pass driven by one sample parks
// one wait instead of building a wait on every source and cancelling all but the winner. A completed wait is only a
// hint: the loop looks at every source again after it, so nothing is ever taken by a wait.
//
// Used from the coordinator's executor only; the waits complete there.
class LoopWaits {
public:
  static constexpr std::size_t slot_count = 5;

  explicit LoopWaits(asio::any_io_executor executor);
  ~LoopWaits(); // cancels every parked wait
  LoopWaits(const LoopWaits&) = delete;
  LoopWaits& operator=(const LoopWaits&) = delete;

  // Keeps a wait on `source` (a channel receiver) parked in `slot`: armed when none is parked for this very source,
  // left alone when one is; the slot's previous wait is cancelled when its source changed. nullptr: no wait.
  template <typename Source> void keep(std::size_t slot, Source* source) {
    if (!prepare(slot, source))
      return;
    if constexpr (requires { Source::wakes_unlocked; })
      source->async_wait_ready(InPlaceSlotHandler{handler_for(slot)}, executor());
    else
      source->async_wait_ready(handler_for(slot), executor());
  }

  // Drops the slot's wait, if one is parked: for a source about to go, whose address a later one may reuse.
  void drop(std::size_t slot) { (void)prepare(slot, nullptr); }

  // Whether the slot's wait on `source` is still parked: the source had nothing when it was armed and nothing
  // came since (what comes completes the wait, at once or by a completion already on its way, which then wakes
  // the loop), so looking at it would find nothing.
  bool parked_on(std::size_t slot, const void* source) const;

  // Keeps a wait parked for the expiry `at` and a second one for `then`, the deadline after it (max(): none), each
  // on whichever of the two timers already waits for it; setting a timer's expiry anew drops its old wait. When
  // `at` comes, the system's timer is then set once, for `then`, and the next pass finds that wait parked; one
  // timer re-armed at each pass would have it set twice (the next pending timer when one fires, the new expiry when
  // it is armed again). Both waits wake the loop. The timers must outlive their parked waits or this object,
  // whichever ends first.
  void keep_timers(Timer& first, Timer& second, Timer::TimePoint at, Timer::TimePoint then);

  // Completes once a kept wait has completed since the last call (at once when one has).
  asio::awaitable<void> next();

  // Cancels every parked wait (the timer's too); they complete with operation_aborted and wake nobody.
  void cancel_all();

  struct State;

private:
  // A slot's completion: wakes the loop unless the slot was re-armed or cancelled since.
  struct SlotHandler {
    std::shared_ptr<State> state;
    std::size_t slot;
    std::uint64_t generation;

    // The slot's one cancellation signal, kept for all its waits, while this wait is the slot's current one; none
    // once it was dropped, so its late completion, which clears its cancellation, leaves the next wait's alone.
    using cancellation_slot_type = asio::cancellation_slot;
    cancellation_slot_type get_cancellation_slot() const noexcept;
    void operator()(std::error_code error);
  };

  // For a queue whose items arrive from this executor (the cable's samples): the loop runs straight from the
  // sender's hand-over, so a sample's injection needs no further trip through the executor's queue, and the
  // runtime goes back to waiting on its sockets without first looking at them once more.
  struct InPlaceSlotHandler {
    static constexpr bool completes_in_place = true;
    SlotHandler slot;

    using cancellation_slot_type = asio::cancellation_slot;
    cancellation_slot_type get_cancellation_slot() const noexcept { return slot.get_cancellation_slot(); }
    void operator()(std::error_code error) { slot(error); }
  };

  // False when the slot's wait stays as it is (or none is wanted); true when a new one is to be armed.
  bool prepare(std::size_t slot, const void* source);
  // Keeps the wait of one of the two timer slots parked on `timer` for `at` (max(): no wait).
  void park_timer(std::size_t slot, Timer& timer, Timer::TimePoint at);
  SlotHandler handler_for(std::size_t slot);
  const asio::any_io_executor& executor() const;

  std::shared_ptr<State> state_;
};

} // namespace tessaline::core
