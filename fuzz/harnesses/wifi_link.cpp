// The Wi-Fi link after the handshake, as the iPad drives it over a real loopback socket in virtual time. Each
// message of the input is one datagram: its first byte's low three bits give the kind the iPad seals it as (0 sends
// the rest unsealed, as anyone on the network could), its upper five bits the time in steps of 20 ms the iPad waits
// before sending it. Control, Edge and Fast need a payload. Ack, Ping and Pong take the sequence from their first four
// bytes. The receiver's loop delivers, acknowledges and pings until the iPad falls silent, and every message it hands
// out is read the way the session reads it: the control kind, then the Hello, the event record or the DeviceInfo.
//
// What the iPad sent reliably arrives once each, in order and without a gap; a Fast message is one the iPad sent;
// nothing arrives after the iPad's Close; a Pong never reports a round trip longer than the link has lived.
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "fuzz/support/fuzz_input.hpp"
#include "support/clock.hpp"
#include "support/timer.hpp"
#include "support/virtual_time.hpp"
#include "transport/link/hello_check.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"
#include "wireless/session_event_rules.hpp"
#include "wireless/wireless_link.hpp"

#include "support/coroutine_frames.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::wireless;
using namespace std::chrono_literals;

DatagramKey key_from(std::uint8_t first) {
  DatagramKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

// What the iPad sent, to hold the delivered messages against.
struct Sent {
  std::deque<Bytes> reliable; // Control and Edge payloads in sequence order, still to be delivered
  std::vector<Bytes> fast;
  bool closed = false;
};

// The session's reading of one message of the link.
void read_as_the_session(const LinkMessage& message) {
  if (message.payload.empty())
    return;
  const auto kind = protocol::control_kind_from_byte(message.payload[0]);
  if (!kind)
    return;
  const auto body = ByteView(message.payload).subspan(1);
  switch (*kind) {
  case protocol::ControlKind::Hello:
    (void)link::check_ipad_hello(link::wifi_link, body);
    return;
  case protocol::ControlKind::Events:
    if (auto event = protocol::decode_pen_event(body))
      (void)wifi::on_its_channel(event->event_type, message.kind);
    return;
  case protocol::ControlKind::DeviceInfo:
    (void)protocol::decode_device_info(body);
    return;
  default:
    return;
  }
}

asio::awaitable<void> wait_for(const Clock& clock, std::chrono::milliseconds step) {
  Timer timer(co_await asio::this_coro::executor, clock);
  timer.expires_at(clock.steady_now() + step);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// The iPad: sends the datagrams of the input, reading what the receiver sent in between so that its own reliable
// messages are acknowledged and stay within the window.
asio::awaitable<void> play_ipad(UdpSocket& socket, DatagramSession& session, std::vector<fuzz::Bytes> messages,
                                const Clock& clock, Sent& sent, bool& done) {
  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
  for (const fuzz::Bytes message : messages) {
    if (message.empty())
      continue;
    co_await wait_for(clock, 20ms * (message[0] >> 3));
    std::error_code error;
    while (socket.available(error) > 0 && !error) {
      const auto size = socket.receive(asio::buffer(buffer), 0, error);
      if (!error)
        (void)open_datagram(session, ByteView(buffer.data(), size));
    }
    const fuzz::Bytes rest = message.subspan(1);
    const auto kind = datagram_kind_from_byte(message[0] & 7);
    WirelessResult<Bytes> datagram = Bytes(rest.begin(), rest.end());
    if (kind == DatagramKind::Ack || kind == DatagramKind::Ping || kind == DatagramKind::Pong) {
      std::uint32_t sequence = 0;
      for (std::size_t i = 0; i < 4 && i < rest.size(); ++i)
        sequence = (sequence << 8) | rest[i];
      datagram = seal_datagram(session, *kind, sequence, rest.subspan(std::min<std::size_t>(4, rest.size())));
    } else if (kind) {
      if (*kind != DatagramKind::Close && rest.empty())
        continue; // a message the receiver must refuse would leave a gap the property cannot tell from a fault
      const ByteView payload = *kind == DatagramKind::Close ? ByteView{} : ByteView(rest);
      datagram = prepare_datagram(session, *kind, payload, clock.steady_now());
      if (datagram && !sent.closed) {
        if (*kind == DatagramKind::Fast)
          sent.fast.emplace_back(payload.begin(), payload.end());
        else if (*kind == DatagramKind::Close)
          sent.closed = true;
        else
          sent.reliable.emplace_back(payload.begin(), payload.end());
      }
    }
    if (datagram)
      socket.send(asio::buffer(*datagram), 0, error);
  }
  done = true;
}

asio::awaitable<void> run_receiver(WirelessLink& link, Sent& sent, bool& ended) {
  const Instant start = link.start;
  // One message of its own in flight, so that an Ack from the iPad has something to end.
  (void)co_await send_message(link, DatagramKind::Control, std::array<std::uint8_t, 1>{0x01});
  bool peer_closed = false;
  for (;;) {
    auto event = co_await recv_event(link);
    if (!event)
      break;
    if (std::holds_alternative<LinkClosed>(*event)) {
      if (peer_closed || !link.peer_closed)
        break;
      peer_closed = true;
      fuzz::require(sent.closed, "the link closes only on the iPad's Close");
      continue; // the linger: nothing more is handed out
    }
    if (const auto* pong = std::get_if<LinkPong>(&*event)) {
      fuzz::require(pong->round_trip >= 0ns && pong->round_trip <= link.clock->steady_now() - start,
                    "a round trip is no longer than the link has lived");
      continue;
    }
    const auto& message = std::get<LinkMessage>(*event);
    fuzz::require(!peer_closed, "nothing is handed out after the iPad's Close");
    if (message.kind == DatagramKind::Fast) {
      fuzz::require(std::find(sent.fast.begin(), sent.fast.end(), message.payload) != sent.fast.end(),
                    "a Fast message is one the iPad sent");
    } else {
      fuzz::require(!sent.reliable.empty() && sent.reliable.front() == message.payload,
                    "reliable messages arrive once each, in order");
      sent.reliable.pop_front();
    }
    read_as_the_session(message);
  }
  ended = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  asio::io_context io;
  ManualClock clock;
  VirtualTime time(io, clock);
  const asio::ip::udp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  UdpSocket receiver_socket = create_udp_socket(io.get_executor(), loopback).value();
  UdpSocket ipad_socket = create_udp_socket(io.get_executor(), loopback).value();
  receiver_socket.connect(ipad_socket.local_endpoint());
  ipad_socket.connect(receiver_socket.local_endpoint());
  (void)register_udp_socket(receiver_socket);

  // The receiver sends with the client key and opens with the server key; the iPad the other way round.
  const Instant now = clock.steady_now();
  WirelessLink link{std::move(receiver_socket),
                    DatagramSession(key_from(0x20), key_from(0x40)),
                    {},
                    std::nullopt,
                    now,
                    now + link_liveness,
                    now,
                    false,
                    false,
                    TrustRecord{},
                    &clock,
                    {}};
  DatagramSession ipad(key_from(0x40), key_from(0x20));

  Sent sent;
  bool played = false;
  bool ended = false;
  asio::co_spawn(io, play_ipad(ipad_socket, ipad, fuzz::split_messages({data, size}), clock, sent, played),
                 asio::detached);
  asio::co_spawn(io, run_receiver(link, sent, ended), asio::detached);
  fuzz::require(time.run_until([&] { return played && ended; }).has_value(), "the link's loop ends");
  return 0;
}
