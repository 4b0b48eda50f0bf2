#include "transport/core/event_sink.hpp"

#include <bit>

#include <spdlog/spdlog.h>

namespace tessaline::transport {

namespace {
constexpr std::string_view receiver_closed = "transport event receiver closed";
}

EventChannel make_event_channel() {
  auto [sender, receiver] = channels::bounded<TransportEvent>(event_channel_capacity);
  return EventChannel{std::make_shared<const EventSink>(std::move(sender)), std::move(receiver)};
}

asio::awaitable<TransportResult<void>> send_transport_event(SharedEventSink sink, TransportEvent event) {
  // The sink is held by this frame, so a waiting send stays valid whatever the caller drops.
  const bool sent = co_await sink->sender().send(std::move(event));
  if (sent)
    co_return TransportResult<void>{};
  co_return TransportResult<void>(std::unexpect, TransportError::other(std::string(receiver_closed)));
}

asio::awaitable<TransportResult<bool>> send_pen_event(SharedEventSink sink, TransportEvent event, bool must_deliver) {
  if (must_deliver) {
    TransportResult<void> sent = co_await send_transport_event(std::move(sink), std::move(event));
    if (!sent)
      co_return TransportResult<bool>(std::unexpect, std::move(sent.error()));
    co_return TransportResult<bool>(true);
  }
  switch (sink->sender().try_send(std::move(event))) {
  case channels::TrySend::Sent:
    co_return TransportResult<bool>(true);
  case channels::TrySend::Full:
    co_return TransportResult<bool>(false);
  case channels::TrySend::Closed:
    break;
  }
  co_return TransportResult<bool>(std::unexpect, TransportError::other(std::string(receiver_closed)));
}

void QueueDropLog::note_drop() {
  ++dropped_;
  if (std::has_single_bit(dropped_))
    spdlog::warn("[{}] coordinator queue full, dropped {}", area_, dropped_);
}

} // namespace tessaline::transport
