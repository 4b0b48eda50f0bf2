/*
 * Drives an established datagram link: it sends and resends messages, pings the peer and turns
 * what arrives into events. into_link makes the link from a finished pairing; after that
 * serve_link does the work, and recv_event and wait_for_event differ in whether it takes events
 * out of the queue. Progress is kept in the link itself, in inbound, pending_reply and the
 * deadlines, so a call dropped while waiting can be followed by another. Pings, resends and the
 * liveness check happen only while one of those two calls is running.
 */
#include "wireless/wireless_link.hpp"

#include "support/coroutine_frames.hpp"

#include "transport/link/pong_check.hpp"

namespace tessaline::wireless {
namespace {

// Least significant byte first, whatever the machine's own order: 0x0102 becomes 02 01 followed by
// six zero bytes.
Bytes little_endian_u64(std::uint64_t value) {
  Bytes out(8);
  for (std::size_t i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

// Reads eight bytes without a length check, so the caller has to check the size first.
std::uint64_t read_little_endian_u64(ByteView bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i)
    value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

std::uint64_t nanoseconds_between(Instant from, Instant to) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// Outcome of one queued entry: an event to hand out, or nothing when it is dropped.
std::optional<LinkEvent> take_inbound(WirelessLink& link, Instant now) {
  DeliveredMessage message = std::move(link.inbound.front());
  link.inbound.pop_front();
  switch (message.kind) {
  case DatagramKind::Close:
    link.peer_closed = true;
    link.liveness_deadline = now + link_close_linger;
    return LinkClosed{};
  case DatagramKind::Pong: {
    if (message.payload.size() != 8)
      return std::nullopt;
    const std::uint64_t elapsed = nanoseconds_between(link.start, now);
    // The payload is read as the link time in nanoseconds that a ping carried: 2,000,000 coming
    // back when elapsed is 5,000,000 belongs to a ping made 3 ms earlier. A value that pong_age
    // turns down gives no event.
    const auto age =
        link::pong_age(link::wifi_link.pong, read_little_endian_u64(message.payload), std::nullopt, elapsed);
    if (!age)
      return std::nullopt;
    return LinkPong{std::chrono::nanoseconds(*age)};
  }
  case DatagramKind::Fast:
  case DatagramKind::Control:
  case DatagramKind::Edge:
    if (link.closing || link.peer_closed)
      return std::nullopt;
    return LinkMessage{message.kind, std::move(message.payload)};
  default:
    return std::nullopt;
  }
}

// Sends without waiting; what happens to the datagram is not looked at.
void send_now(UdpSocket& socket, ByteView datagram) {
  std::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.send(asio::buffer(datagram.data(), datagram.size()), 0, ignored);
  socket.non_blocking(false, ignored);
}

} // namespace

WirelessResult<WirelessLink> into_link(PendingPairing&& pending, const Clock& clock) {
  if (!pending.finished) {
    PendingPairing dropped = std::move(pending);
    return wireless_fail(WirelessErrorKind::Handshake);
  }
  const Instant now = clock.steady_now();
  // The start time and the first ping are both set to now, so the first pass through serve_link
  // that finds nothing queued sends a ping at once.
  WirelessLink link{std::move(pending.socket),
                    DatagramSession(pending.keys.client_key, pending.keys.server_key),
                    {},
                    std::nullopt,
                    now,
                    now + link_liveness,
                    now,
                    false,
                    false,
                    pending.keys.resulting_trust_record,
                    &clock,
                    {}};
  return link;
}

asio::awaitable<WirelessResult<void>> send_message(WirelessLink& link, DatagramKind kind, ByteView payload) {
  auto datagram = prepare_datagram(link.session, kind, payload, link.clock->steady_now());
  if (!datagram)
    co_return std::unexpected(datagram.error());
  co_return co_await send_with_timeout(link.socket, *datagram, *link.clock);
}

asio::awaitable<WirelessResult<void>> close_link(WirelessLink& link) {
  // Set before the send, so that even if the send fails or is dropped, pings stop and the link
  // ends at the linger deadline.
  link.closing = true;
  link.liveness_deadline = link.clock->steady_now() + link_close_linger;
  co_return co_await send_message(link, DatagramKind::Close, {});
}

std::optional<LinkEvent> take_received_event(WirelessLink& link) {
  // Entries that yield nothing, such as a pong of the wrong size, are skipped, so an empty result
  // means the queue is drained.
  while (!link.inbound.empty())
    if (auto event = take_inbound(link, link.clock->steady_now()))
      return event;
  return std::nullopt;
}

namespace {

// The loop of recv_event. With `take` false it stops as soon as a received event waits in the link, leaving it there
// (nothing: take it with take_received_event), so that a race it loses loses nothing.
asio::awaitable<WirelessResult<std::optional<LinkEvent>>> serve_link(WirelessLink& link, bool take) {
  const Clock& clock = *link.clock;
  for (;;) {
    if (link.pending_reply) {
      // Cleared only once sent, so a drop during the send leaves it for the next call.
      if (auto sent = co_await send_with_timeout(link.socket, *link.pending_reply, clock); !sent)
        co_return std::unexpected(sent.error());
      link.pending_reply.reset();
    }
    if (!link.inbound.empty()) {
      // The waiting entry has not been examined yet, so take_received_event may still find nothing
      // to hand out.
      if (!take)
        co_return std::optional<LinkEvent>{};
      if (auto event = take_inbound(link, clock.steady_now()))
        co_return std::optional<LinkEvent>(std::move(*event));
      continue;
    }
    const Instant now = clock.steady_now();
    if (now >= link.liveness_deadline) {
      if (link.closing || link.peer_closed)
        co_return std::optional<LinkEvent>(LinkClosed{});
      co_return wireless_fail(WirelessErrorKind::Timeout);
    }
    const bool pinging = !link.closing && !link.peer_closed;
    if (pinging && now >= link.next_ping) {
      // Moved on before the send and counted from now, so a late call sends one ping instead of a
      // burst to catch up.
      link.next_ping = now + link_ping_interval;
      if (auto sent =
              co_await send_message(link, DatagramKind::Ping, little_endian_u64(nanoseconds_between(link.start, now)));
          !sent)
        co_return std::unexpected(sent.error());
    }
    auto resealed = collect_retransmissions(link.session, clock.steady_now());
    if (!resealed)
      co_return std::unexpected(resealed.error());
    for (const Bytes& datagram : *resealed)
      if (auto sent = co_await send_with_timeout(link.socket, datagram, clock); !sent)
        co_return std::unexpected(sent.error());

    // The wait ends at the earliest deadline: with liveness 10 s away, a resend due in 200 ms and
    // a ping in 1 s, it lasts at most 200 ms.
    Instant wait_deadline = link.liveness_deadline;
    if (const auto retransmit = next_retransmit_deadline(link.session))
      wait_deadline = std::min(wait_deadline, *retransmit);
    if (pinging)
      wait_deadline = std::min(wait_deadline, link.next_ping);

    auto received = co_await recv_until(link.socket, link.buffer, wait_deadline, clock);
    if (!received)
      co_return std::unexpected(received.error());
    if (!*received)
      continue;
    auto opened = open_datagram(link.session, ByteView(link.buffer.data(), **received));
    if (!opened)
      continue; // a bad datagram neither ends the link nor proves the iPad alive
    // Once either side is closing, an arriving datagram no longer pushes the deadline back, so the
    // linger stays bounded.
    if (!link.closing && !link.peer_closed)
      link.liveness_deadline = clock.steady_now() + link_liveness;
    const bool ends_with_close = !opened->delivered.empty() && opened->delivered.back().kind == DatagramKind::Close;
    if (opened->reply) {
      // The reply to a final Close goes out at once with its result ignored, so a slow or failed
      // send cannot take the place of the closed event.
      if (ends_with_close)
        send_now(link.socket, *opened->reply);
      else
        link.pending_reply = std::move(opened->reply);
    }
    for (auto& message : opened->delivered)
      link.inbound.push_back(std::move(message));
    if (opened->closed)
      co_return std::optional<LinkEvent>(LinkClosed{});
  }
}

} // namespace

asio::awaitable<WirelessResult<LinkEvent>> recv_event(WirelessLink& link) {
  auto served = co_await serve_link(link, true);
  if (!served)
    co_return std::unexpected(served.error());
  // With take set, every successful return of serve_link carries an event, so the optional is read
  // without a check.
  co_return std::move(**served);
}

asio::awaitable<WirelessResult<std::optional<LinkEvent>>> wait_for_event(WirelessLink& link) {
  co_return co_await serve_link(link, false);
}

} // namespace tessaline::wireless
