#pragma once

#include <optional>

#include "support/channels/watch.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

// The retire signal: none while the worker shall run, else the instant by which it must have
// stopped. Every task of the worker reads it; a sender that went away counts as a stop.
using RetireDeadline = std::optional<SteadyTime>;
using RetireSender = channels::WatchSender<RetireDeadline>;
using RetireSignal = channels::WatchReceiver<RetireDeadline>;

// The earlier of `deadline` and the retire deadline.
SteadyTime clamp_to_retire_deadline(SteadyTime deadline, const RetireSignal& stop);

// Runs `cleanup` only when `now` is at or after the clamped deadline; true when it ran.
template <typename Cleanup>
bool retire_due(SteadyTime deadline, SteadyTime now, const RetireSignal& stop, Cleanup&& cleanup) {
  if (now < clamp_to_retire_deadline(deadline, stop))
    return false;
  cleanup();
  return true;
}

// "Bluetooth transport stopped" once a retire deadline is set.
TransportResult<void> require_running(const RetireSignal& stop);

} // namespace tessaline::ble
