#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "platform/bluetooth_radio.hpp"
#include "support/channels/oneshot.hpp"
#include "support/channels/select.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

inline constexpr std::chrono::seconds windows_operation_limit{10};

namespace detail {
inline std::unexpected<transport::TransportError> operation_failure(std::string text) {
  return transport::transport_error(std::move(text));
}
} // namespace detail

// Runs one asynchronous radio call to its end so that none can hang the worker: its result; or, the
// operation cancelled, "Bluetooth transport stopped" when a retire deadline is (or becomes) set,
// "Bluetooth operation interrupted while <what>" when the signal changed but still holds none, and
// "Bluetooth timed out while <what>" after 10 s. A failed call reads "Windows Bluetooth API while
// <what>: <error>", a completion the radio dropped "Windows Bluetooth operation ended while <what>".
// After each wake-up the stop signal is looked at first, so a stop that comes with a completion wins.
template <typename T>
asio::awaitable<TransportResult<T>> run_windows_operation(platform::RadioOperationPtr<T> operation,
                                                          std::string description, const RetireSignal& stop,
                                                          const WorkerTime& time) {
  auto [sender, receiver] = channels::oneshot<platform::RadioResult<T>>();
  // The handler owns the only sender: a handler the radio releases without calling closes the channel.
  auto owned = std::make_shared<channels::OneshotSender<platform::RadioResult<T>>>(std::move(sender));
  auto registered = operation->set_completed(
      [owned = std::move(owned)](platform::RadioResult<T> outcome) { owned->send(std::move(outcome)); });
  if (!registered) {
    (void)operation->cancel();
    co_return windows_failure(registered.error());
  }

  RetireSignal watch = stop;
  if (watch.borrow_and_update()) {
    (void)operation->cancel();
    co_return detail::operation_failure(std::string(transport_stopped_text));
  }
  Alarm limit = time.alarm_after(co_await asio::this_coro::executor, windows_operation_limit);

  for (;;) {
    if (auto changed = watch.poll()) {
      (void)operation->cancel();
      if (!*changed || watch.borrow())
        co_return detail::operation_failure(std::string(transport_stopped_text));
      co_return detail::operation_failure("Bluetooth operation interrupted while " + description);
    }
    if (auto completed = receiver.poll()) {
      if (!*completed)
        co_return detail::operation_failure("Windows Bluetooth operation ended while " + description);
      if (!**completed)
        co_return detail::operation_failure("Windows Bluetooth API while " + description + ": " +
                                            (**completed).error().text);
      co_return std::move(**completed).value();
    }
    if (limit.poll()) {
      (void)operation->cancel();
      co_return detail::operation_failure("Bluetooth timed out while " + description);
    }
    co_await channels::wait_until_any_ready(watch, receiver, limit);
  }
}

// The same routine under the name the discovery and session code use for it.
template <typename T>
asio::awaitable<TransportResult<T>> await_windows_operation(platform::RadioOperationPtr<T> operation,
                                                            std::string description, const RetireSignal& stop,
                                                            const WorkerTime& time) {
  co_return co_await run_windows_operation(std::move(operation), std::move(description), stop, time);
}

// Starts a call and runs it; a call the radio refuses to start is classified.
template <typename T>
asio::awaitable<TransportResult<T>> run_windows_call(platform::RadioResult<platform::RadioOperationPtr<T>> started,
                                                     std::string description, const RetireSignal& stop,
                                                     const WorkerTime& time) {
  if (!started)
    co_return windows_failure(started.error());
  co_return co_await run_windows_operation(std::move(*started), std::move(description), stop, time);
}

} // namespace tessaline::ble
