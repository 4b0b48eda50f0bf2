/*
 * Decides which event types belong on which datagram channel and frames outgoing Control messages;
 * the session task filters received input with the first and sends its Hello, active area and
 * Revoke with the second.
 */
#include "wireless/session_event_rules.hpp"

#include "support/coroutine_frames.hpp"

namespace tessaline::wifi {

bool on_its_channel(protocol::EventType type, wireless::DatagramKind kind) {
  const bool continuous = type == protocol::EventType::Move || type == protocol::EventType::FingerScroll;
  return kind == (continuous ? wireless::DatagramKind::Fast : wireless::DatagramKind::Edge);
}

asio::awaitable<wireless::WirelessResult<void>> send_control(wireless::WirelessLink& link, protocol::ControlKind kind,
                                                             wireless::ByteView body) {
  // An empty body is allowed and gives a payload of one byte.
  wireless::Bytes payload;
  payload.reserve(body.size() + 1);
  payload.push_back(static_cast<std::uint8_t>(kind));
  payload.insert(payload.end(), body.begin(), body.end());
  co_return co_await wireless::send_message(link, wireless::DatagramKind::Control, payload);
}

} // namespace tessaline::wifi
