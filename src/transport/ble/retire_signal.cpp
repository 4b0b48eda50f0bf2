/*
 * Reads the current retire deadline without waiting, either to shorten another deadline or to turn
 * a set one into an error.
 */
#include "transport/ble/retire_signal.hpp"

#include <algorithm>

namespace tessaline::ble {

SteadyTime clamp_to_retire_deadline(SteadyTime deadline, const RetireSignal& stop) {
  const RetireDeadline retire = stop.borrow();
  return retire ? std::min(deadline, *retire) : deadline;
}

TransportResult<void> require_running(const RetireSignal& stop) {
  if (stop.borrow())
    return transport::transport_error(std::string(transport_stopped_text));
  return {};
}

} // namespace tessaline::ble
