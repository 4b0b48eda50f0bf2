#include "transport/ble/worker_events.hpp"

#include <asio/experimental/awaitable_operators.hpp>

namespace tessaline::ble {

namespace {
asio::awaitable<void> retired(RetireSignal retire) {
  for (;;) {
    if (retire.borrow_and_update())
      co_return;
    const bool open = co_await retire.changed();
    if (!open)
      co_return;
  }
}
} // namespace

asio::awaitable<TransportResult<void>> deliver_event(transport::SharedEventSink sink, transport::TransportEvent event,
                                                     const RetireSignal& retire) {
  using namespace asio::experimental::awaitable_operators;
  if (retire.borrow())
    co_return transport::transport_error(std::string(transport_stopped_text));
  // A channel with room takes the event at once; only a full one needs the race against the retirement, whose
  // losing side ends by an exception (the worker reports its state every second while it retries).
  switch (sink->sender().try_send_keep(event)) {
  case channels::TrySend::Sent:
    co_return TransportResult<void>{};
  case channels::TrySend::Closed:
    co_return transport::transport_error("transport event receiver closed");
  case channels::TrySend::Full:
    break;
  }
  auto outcome = co_await (transport::send_transport_event(std::move(sink), std::move(event)) || retired(retire));
  if (outcome.index() == 1)
    co_return transport::transport_error(std::string(transport_stopped_text));
  co_return std::get<0>(std::move(outcome));
}

asio::awaitable<TransportResult<void>> send_status(const transport::SharedEventSink& sink, transport::LinkState state,
                                                   std::string text, const RetireSignal& retire,
                                                   link::ErrorKind error_kind) {
  // Named: g++ 12 destroys an aggregate built inside a co_await expression twice.
  transport::TransportEvent event{transport::TransportEvent::State{state, std::move(text), error_kind}};
  co_return co_await deliver_event(sink, std::move(event), retire);
}

} // namespace tessaline::ble
