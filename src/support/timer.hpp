#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/compose.hpp>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>

#include "support/clock.hpp"

namespace tessaline {

// "Wake me at T" on a Clock. On the steady clock it is an Asio steady timer; on a virtual clock (ManualClock)
// it fires when that clock is advanced to its expiry, and at no other time.
//
// It behaves as asio::steady_timer does, so it goes wherever one went: in a parallel group, beside an
// operation with `||`, with any completion token (use_awaitable, as_tuple, deferred, a plain handler).
//   - async_wait completes with no error once the clock reaches the expiry (at once if it already has), and
//     with asio::error::operation_aborted when the wait is cancelled: by cancel(), by a new expiry, by the
//     destruction of the timer, or through the handler's cancellation slot (the losing side of `||`).
//   - A new timer, and one set to TimePoint::max(), never fires.
//   - Like an Asio timer it is used from one executor at a time (its own, or a strand).
//
// Periodic work keeps a TimePoint of its own (next += period) and re-arms with expires_at, so its schedule
// does not drift by the time its work takes; reading the clock's now() stays on the same Clock.
class Timer {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  Timer(const asio::any_io_executor& executor, const Clock& clock, WaitKind kind = WaitKind::deadline);
  ~Timer();
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&&) noexcept = delete;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  const asio::any_io_executor& get_executor() const { return executor_; }
  const Clock& clock() const { return *state_->clock; }
  TimePoint expiry() const { return state_->expiry; }
  // Sets the expiry; waits in progress complete with operation_aborted. Gives how many were.
  std::size_t expires_at(TimePoint expiry);
  // The expiry `after` from the clock's now.
  std::size_t expires_after(Duration after);
  // Waits in progress complete with operation_aborted; the expiry stays.
  std::size_t cancel();

  template <typename Token> auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(StartWait{}, token, state_, state_->generation);
  }

private:
  // Shared with the waits in progress and with the wake a virtual clock holds, so both can tell whether the
  // timer (and this expiry of it) still exists.
  struct State {
    State(const asio::any_io_executor& executor, const Clock& clock, WaitKind kind);
    // On the steady clock the real timer; on a virtual one a timer that stays at max() until the clock reaches
    // the expiry and then at a time long past, so waits started after that complete at once.
    asio::steady_timer inner;
    const Clock* clock;
    std::shared_ptr<WaitQueue> queue; // none on the steady clock
    WaitKind kind;
    TimePoint expiry = TimePoint::max();
    // Counts expiries and cancellations; a wait remembers the one it started under.
    std::uint64_t generation = 0;
    // The generation whose expiry the virtual clock reached.
    std::optional<std::uint64_t> reached;
    std::optional<std::uint64_t> queued; // the wait registered with the queue
  };

  struct WaitOperation {
    std::shared_ptr<State> state;
    std::uint64_t generation;
    bool started;
    template <typename Self> void operator()(Self& self, std::error_code error = {}) {
      if (!started) {
        started = true;
        state->inner.async_wait(std::move(self));
        return;
      }
      // A virtual clock ends the inner wait by moving the inner timer; for this wait that means "expired".
      if (error == asio::error::operation_aborted && state->reached == generation)
        error = {};
      state.reset();
      self.complete(error);
    }
  };

  // On the steady clock the inner timer's own wait is the whole wait (only a virtual clock turns an aborted inner
  // wait into an expiry), so it is started as it is: the loop's timers are re-armed at every tick.
  struct StartWait {
    template <typename Handler>
    void operator()(Handler&& handler, const std::shared_ptr<State>& state, std::uint64_t generation) const {
      if (!state->queue) {
        state->inner.async_wait(std::forward<Handler>(handler));
        return;
      }
      asio::async_compose<Handler, void(std::error_code)>(WaitOperation{state, generation, false}, handler,
                                                          state->inner);
    }
  };

  void unqueue();

  asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
};

} // namespace tessaline
