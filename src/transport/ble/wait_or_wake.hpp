#pragma once

#include <chrono>
#include <random>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "support/channels/select.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

enum class WaitEnd { woken, elapsed, stopped };

namespace detail {
// The order in which the wake-up and the delay are looked at; random so neither always wins a tie.
bool wake_first();
} // namespace detail

// Waits for `delay`, returning early when `wake` is ready (what it holds is taken) and at once when
// the stop signal holds a retire deadline or changes to one; the signal is read before the delay is
// armed.
template <channels::Selectable Wake>
asio::awaitable<WaitEnd> wait_or_wake(std::chrono::steady_clock::duration delay, Wake& wake, const RetireSignal& stop,
                                      const WorkerTime& time) {
  RetireSignal watch = stop;
  if (watch.borrow_and_update())
    co_return WaitEnd::stopped;
  Alarm elapsed = time.alarm_after(co_await asio::this_coro::executor, delay);
  for (;;) {
    if (auto changed = watch.poll(); changed && (!*changed || watch.borrow()))
      co_return WaitEnd::stopped;
    const bool wake_first = detail::wake_first();
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == wake_first) {
        if (wake.poll())
          co_return WaitEnd::woken;
      } else if (elapsed.poll()) {
        co_return WaitEnd::elapsed;
      }
    }
    co_await channels::wait_until_any_ready(watch, wake, elapsed);
  }
}

} // namespace tessaline::ble
