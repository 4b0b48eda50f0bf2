#pragma once

#include <chrono>
#include <system_error>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/io_context.hpp>

#include "support/clock.hpp"
#include "support/timer.hpp"

namespace tessaline::tray {

// Blocks a thread that runs no runtime of its own (the main thread) until `channel` has something to take (a value,
// or its other end went away), or `limit` passed on `clock`. The parked wait is cancelled on the time limit, so
// nothing of this call stays behind in the channel. True when the channel became ready.
template <typename Channel>
bool wait_until_ready(Channel& channel, std::chrono::milliseconds limit, const Clock& clock = system_clock()) {
  asio::io_context io;
  Timer timer(io.get_executor(), clock);
  timer.expires_after(limit);
  asio::cancellation_signal cancel;
  bool ready = false;
  // Bound to this context: the channel posts its completion to the handler's executor, which must be the one run here.
  channel.async_wait_ready(
      asio::bind_cancellation_slot(cancel.slot(), asio::bind_executor(io.get_executor(), [&](std::error_code error) {
                                     ready = !error;
                                     timer.cancel();
                                   })));
  timer.async_wait([&](std::error_code error) {
    if (!error)
      cancel.emit(asio::cancellation_type::terminal);
  });
  io.run();
  return ready;
}

// Blocks the calling thread for `pause` on `clock`.
inline void pause_for(std::chrono::milliseconds pause, const Clock& clock) {
  asio::io_context io;
  Timer timer(io.get_executor(), clock);
  timer.expires_after(pause);
  timer.async_wait([](std::error_code) {});
  io.run();
}

} // namespace tessaline::tray
