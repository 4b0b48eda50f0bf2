#include "transport/core/overlay.hpp"

namespace tessaline::transport {

namespace {
constexpr const char* publisher_lock = "active-area publisher";
}

TransportResult<OverlaySession> begin_overlay_session(OverlayPublisher& publisher) {
  auto slot = publisher.session.lock(publisher_lock);
  if (!slot)
    return transport_error(slot.error().message);
  auto [sender, receiver] = channels::broadcast<protocol::ActiveArea>(overlay_capacity);
  **slot = sender.downgrade();
  return OverlaySession{std::move(sender), std::move(receiver)};
}

TransportResult<void> publish_active_area(OverlayPublisher& publisher, protocol::ActiveArea area) {
  std::optional<channels::BroadcastSender<protocol::ActiveArea>> sender;
  {
    // Held only to reach the sender, never across the send.
    auto slot = publisher.session.lock(publisher_lock);
    if (!slot)
      return transport_error(slot.error().message);
    sender = (*slot)->upgrade();
  }
  if (!sender || !sender->send(std::move(area)))
    return transport_error("no iPad overlay session is active");
  return {};
}

asio::awaitable<TransportResult<protocol::ActiveArea>> next_active_area(OverlaySession& session) {
  std::optional<protocol::ActiveArea> area = co_await session.receiver.recv();
  if (!area)
    co_return TransportResult<protocol::ActiveArea>(std::unexpect,
                                                    TransportError::other("active-area overlay channel closed"));
  co_return TransportResult<protocol::ActiveArea>(std::move(*area));
}

} // namespace tessaline::transport
