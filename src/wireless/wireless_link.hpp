#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <variant>

#include <asio/awaitable.hpp>

#include "transport/link/link_rules.hpp"
#include "wireless/datagram_session.hpp"
#include "wireless/pending_pairing.hpp"

namespace tessaline::wireless {

inline constexpr std::chrono::milliseconds link_liveness = link::wifi_link.activity_limit;
inline constexpr std::chrono::milliseconds link_ping_interval = link::wifi_link.ping_interval;
inline constexpr std::chrono::milliseconds link_close_linger{300};

// The established, encrypted link to one iPad. Owned by one task; dropping it closes the socket.
struct WirelessLink {
  UdpSocket socket;
  DatagramSession session;
  std::deque<DeliveredMessage> inbound;
  std::optional<Bytes> pending_reply;
  Instant start;
  Instant liveness_deadline;
  Instant next_ping;
  bool closing = false;
  bool peer_closed = false;
  TrustRecord trust_record;
  const Clock* clock = &system_clock();
  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
};

struct LinkMessage {
  DatagramKind kind = DatagramKind::Control;
  Bytes payload;
  bool operator==(const LinkMessage&) const = default;
};
struct LinkPong {
  std::chrono::nanoseconds round_trip{};
  bool operator==(const LinkPong&) const = default;
};
struct LinkClosed {
  bool operator==(const LinkClosed&) const = default;
};
using LinkEvent = std::variant<LinkMessage, LinkPong, LinkClosed>;

// A finished pairing becomes a link whose first recv_event pings at once; an unfinished one is Handshake.
WirelessResult<WirelessLink> into_link(PendingPairing&& pending, const Clock& clock = system_clock());

// Seals and sends one message (bounded to 200 ms); reliable kinds are kept for retransmission.
asio::awaitable<WirelessResult<void>> send_message(WirelessLink& link, DatagramKind kind, ByteView payload);

// Starts an orderly end: the Close goes out and the caller keeps calling recv_event until Closed (the iPad's Ack, or
// 300 ms) or an error.
asio::awaitable<WirelessResult<void>> close_link(WirelessLink& link);

// The link's one loop: delivers messages, answers with acknowledgements and Pongs, pings every 400 ms, retransmits,
// and fails with Timeout once the iPad is silent for 1.5 s. Safe to drop at any await without losing a delivered
// message or a reply.
asio::awaitable<WirelessResult<LinkEvent>> recv_event(WirelessLink& link);

// recv_event for a caller that races it against something else: a recv_event that loses a race may already have
// taken its event, which the race then throws away. This one serves the link the same way but leaves a received
// message in the link (nothing: take it with take_received_event); the events it makes itself (Closed, the
// time-out, errors) it returns.
asio::awaitable<WirelessResult<std::optional<LinkEvent>>> wait_for_event(WirelessLink& link);

// The next event already received, without waiting or sending (the acknowledgement due goes out when the link is
// served next).
std::optional<LinkEvent> take_received_event(WirelessLink& link);

} // namespace tessaline::wireless
