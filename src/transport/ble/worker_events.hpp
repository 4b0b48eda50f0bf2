#pragma once

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "transport/ble/ble_errors.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/core/event_sink.hpp"

namespace tessaline::ble {

// Waits for room in the coordinator's channel, unless the worker is told to retire meanwhile (the
// event is dropped then, and the stop is reported as "Bluetooth transport stopped").
asio::awaitable<TransportResult<void>> deliver_event(transport::SharedEventSink sink, transport::TransportEvent event,
                                                     const RetireSignal& retire);

// The same delivery under the name the session steps use for it.
inline asio::awaitable<TransportResult<void>>
send_transport_event(transport::SharedEventSink sink, transport::TransportEvent event, const RetireSignal& retire) {
  co_return co_await deliver_event(std::move(sink), std::move(event), retire);
}

// The link-state event: 0 idle (a manual search starts or ends), 1 ready, 3 connecting, 6 problem.
// A problem carries its error's kind.
asio::awaitable<TransportResult<void>> send_status(const transport::SharedEventSink& sink, transport::LinkState state,
                                                   std::string text, const RetireSignal& retire,
                                                   link::ErrorKind error_kind = link::ErrorKind::retryable);

} // namespace tessaline::ble
