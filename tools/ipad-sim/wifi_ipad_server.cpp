/*
 * Serves many receivers on one UDP socket, with one Peer for each remote address. handle() sorts
 * each datagram: handshake messages go to handle_handshake, which takes a Peer from ClientHello
 * through NonceReveal to ClientFinish and then opens its session; other datagrams go to
 * handle_link, which opens them and passes the messages to deliver(). The receiver's first Hello
 * starts run_script as a coroutine beside the receive and retransmit loops. They share the peers,
 * the pairings and one retransmit timer without locks, so everything has to run on the executor's
 * single thread.
 */
#include "tools/ipad-sim/wifi_ipad_server.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "support/hex.hpp"
#include "support/time_limit.hpp"
#include "tools/ipad-sim/pen_record.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::ipad_sim {
namespace {

using asio::ip::udp;
using wireless::DatagramKind;
using wireless::HandshakeMessageType;
// Makes awaited operations return their error as a value instead of throwing, so cancelled waits
// and failed receives are handled with plain checks.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

std::string describe(const udp::endpoint& endpoint) {
  if (endpoint.address().is_v6())
    return fmt::format("[{}]:{}", endpoint.address().to_string(), endpoint.port());
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

std::uint8_t byte_of(protocol::ControlKind kind) { return static_cast<std::uint8_t>(kind); }

// The size is tested first because std::equal reads as many bytes as the magic has, and because
// handle_handshake takes the type from byte 4 without a check of its own.
bool is_handshake_message(ByteView datagram) {
  return datagram.size() >= wireless::handshake_header_size &&
         std::equal(protocol::wifi_magic.begin(), protocol::wifi_magic.end(), datagram.begin());
}

// Continuous samples ride the unreliable channel; every other event opens a new epoch on the edge channel.
DatagramKind channel_of(protocol::EventType type) {
  return type == protocol::EventType::Move || type == protocol::EventType::FingerScroll ? DatagramKind::Fast
                                                                                        : DatagramKind::Edge;
}

// Puts the kind byte in front of the body, so a 3-byte body gives a 4-byte payload; an empty body
// gives the kind alone.
Bytes with_kind(std::uint8_t kind, ByteView body) {
  Bytes payload(body.size() + 1);
  payload[0] = kind;
  std::copy(body.begin(), body.end(), payload.begin() + 1);
  return payload;
}

} // namespace

// Names match exactly, case included. An unknown name gives nullopt, which differs from the valid
// name "none".
std::optional<WifiFault> wifi_fault_from_name(std::string_view name) {
  if (name == "none")
    return WifiFault::None;
  if (name == "silent")
    return WifiFault::Silent;
  if (name == "wrong-signature")
    return WifiFault::WrongSignature;
  if (name == "cancel")
    return WifiFault::Cancel;
  return std::nullopt;
}

// One receiver address: its handshake attempt and, once finished, its link.
struct WifiIpadServer::Peer {
  explicit Peer(const asio::any_io_executor& executor, udp::endpoint from)
      : remote(std::move(from)), arrival(executor, system_clock()) {}

  udp::endpoint remote;
  std::optional<IpadHandshake> handshake;
  bool cancel_reported = false;
  std::optional<wireless::DatagramSession> session;
  bool receiver_hello = false;
  bool ended = false; // replaced by a newer attempt, cancelled or given up
  // Counts the non-empty messages delivered on this link by their first payload byte, whichever
  // channel carried them. A byte is at most 255, so it can index the array unchecked.
  std::array<std::uint64_t, 256> received_kinds{};
  // Moved at every arrival, which wakes the script steps waiting for one.
  Timer arrival;
};

WifiIpadServer::WifiIpadServer(asio::any_io_executor executor, WifiConfig config, Report report)
    : executor_(executor), config_(std::move(config)), report_(std::move(report)), socket_(executor),
      retransmit_timer_(executor, system_clock()) {}

WifiIpadServer::~WifiIpadServer() = default;

// Opening and binding share one error, so a failed open skips the bind and is reported in the same
// way. The loops start only on a bound socket; they use this object until they end, so it has to
// outlive them. The returned endpoint carries the real port when port 0 was asked for.
Result<udp::endpoint> WifiIpadServer::bind(const udp::endpoint& address) {
  std::error_code error;
  socket_.open(address.protocol(), error);
  if (!error)
    socket_.bind(address, error);
  if (error)
    return fail("cannot bind {}: {}", describe(address), error.message());
  asio::co_spawn(executor_, receive_loop(), asio::detached);
  asio::co_spawn(executor_, retransmit_loop(), asio::detached);
  return socket_.local_endpoint();
}

void WifiIpadServer::stop() {
  // Set before anything is cancelled, so that each coroutine woken by the calls below finds the
  // flag and ends instead of waiting again.
  stopped_ = true;
  std::error_code ignored;
  socket_.close(ignored);
  retransmit_timer_.cancel();
  for (auto& [address, peer] : peers_) {
    peer->ended = true;
    peer->arrival.cancel();
  }
}

asio::awaitable<void> WifiIpadServer::receive_loop() {
  // One buffer serves every datagram. handle() gets a view into it and must be done with the bytes
  // when it returns, since the next receive overwrites them.
  std::array<std::uint8_t, 2048> buffer{};
  while (!stopped_) {
    udp::endpoint from;
    auto [error, size] = co_await socket_.async_receive_from(asio::buffer(buffer), from, use_tuple);
    if (stopped_ || error == asio::error::operation_aborted || error == asio::error::bad_descriptor)
      co_return;
    if (error)
      continue; // an ICMP report of an earlier send costs nothing here
    handle(from, ByteView(buffer.data(), size));
  }
}

void WifiIpadServer::handle(const udp::endpoint& from, ByteView datagram) {
  // Silent and mute drop the datagram before any state changes, so the receiver's repeats count as
  // first arrivals once the iPad is unmuted.
  if (config_.fault == WifiFault::Silent || muted_)
    return;
  if (is_handshake_message(datagram)) {
    handle_handshake(from, datagram);
    return;
  }
  // Link datagrams from an unknown address, from before the ClientFinish or for an ended link are
  // dropped without a report.
  const auto found = peers_.find(from);
  if (found != peers_.end() && found->second->session && !found->second->ended)
    handle_link(*found->second, datagram);
}

void WifiIpadServer::handle_handshake(const udp::endpoint& from, ByteView datagram) {
  const auto type = static_cast<HandshakeMessageType>(datagram[4]);
  const auto found = peers_.find(from);
  std::shared_ptr<Peer> peer = found == peers_.end() ? nullptr : found->second;

  if (type == HandshakeMessageType::ClientHello) {
    // The receiver repeats its ClientHello until a ServerHello arrives: a repeat gets the same answer.
    if (peer && peer->handshake && std::ranges::equal(peer->handshake->client_hello(), datagram)) {
      send_raw(from, peer->handshake->server_hello());
      return;
    }
    auto answered = IpadHandshake::answer(config_.identity, crypto::as_bytes(config_.service_type), datagram, paired_,
                                          config_.fault == WifiFault::WrongSignature);
    // A refused hello returns before the existing peer is touched, so a malformed ClientHello does
    // not end a link already running from the same address.
    if (!answered) {
      report_(fmt::format("refused client-hello from {}: {}", describe(from), answered.error().message));
      return;
    }
    // The old Peer may live on in its script coroutine or in latest_link_ after the map entry is
    // replaced; the flag tells those holders that it is over.
    if (peer)
      peer->ended = true;
    peer = std::make_shared<Peer>(executor_, from);
    peer->handshake.emplace(std::move(*answered));
    peers_[from] = peer;
    report_(fmt::format("client-hello from {} {}", describe(from), peer->handshake->trusted() ? "trusted" : "pairing"));
    send_raw(from, peer->handshake->server_hello());
    return;
  }
  if (!peer || !peer->handshake)
    return;
  IpadHandshake& handshake = *peer->handshake;

  if (type == HandshakeMessageType::NonceReveal) {
    // Taken before reveal(), which fills the keys. A repeated NonceReveal therefore does not
    // report the pairing code a second time.
    const bool first = !handshake.keys();
    if (auto revealed = handshake.reveal(datagram); !revealed) {
      report_(fmt::format("refused nonce-reveal from {}: {}", describe(from), revealed.error().message));
      return;
    }
    if (first && !handshake.trusted())
      report_("pairing code " + handshake.keys()->pairing_code);
    // Each NonceReveal is answered with the Cancel again, in case the earlier one was lost, but
    // the report line appears once.
    if (config_.fault == WifiFault::Cancel) {
      send_raw(from, handshake.keys()->cancel);
      if (!peer->cancel_reported)
        report_("cancel sent");
      peer->cancel_reported = true;
    }
    return;
  }
  // ClientFinish and Cancel are checked against the derived keys, so either one is ignored when it
  // arrives before a valid NonceReveal.
  if (!handshake.keys())
    return;
  const wireless::HandshakeKeys& keys = *handshake.keys();

  if (type == HandshakeMessageType::ClientFinish && config_.fault != WifiFault::Cancel &&
      wireless::is_finish_message(keys, datagram, wireless::FinishSide::Client)) {
    // Answered every time, since the receiver repeats its ClientFinish until a ServerFinish gets through.
    send_raw(from, keys.server_finish);
    // A repeated ClientFinish stops here: emplacing again would destroy the running session and
    // replace it with a fresh one.
    if (peer->session)
      return;
    peer->session.emplace(keys.server_key, keys.client_key);
    // Stored after trusted handshakes as well as pairings, so the entry holds the secret that the
    // latest finished handshake produced.
    paired_[handshake.receiver_id()] = handshake.paired_receiver();
    latest_link_ = peer;
    report_(fmt::format("finished {} {}", describe(from), handshake.trusted() ? "trusted" : "paired"));
    return;
  }
  if (type == HandshakeMessageType::Cancel && wireless::is_cancel_message(keys, datagram)) {
    report_(fmt::format("cancel received from {}", describe(from)));
    // Erasing removes only the map's reference. A script still holding the Peer sees the flag and
    // stops, and current_link() no longer returns it.
    peer->ended = true;
    peers_.erase(from);
  }
}

void WifiIpadServer::handle_link(Peer& peer, ByteView datagram) {
  auto opened = wireless::open_datagram(*peer.session, datagram);
  if (!opened)
    return; // dropped, as the receiver drops what it cannot open
  if (opened->reply)
    send_raw(peer.remote, *opened->reply);
  // deliver() may start the script, which must share ownership of the Peer, so the map's
  // shared_ptr is fetched in place of the plain reference.
  const auto shared = peers_.at(peer.remote);
  for (auto& message : opened->delivered)
    deliver(shared, std::move(message));
  if (opened->closed)
    report_(fmt::format("close acknowledged by {}", describe(peer.remote)));
  // What was just opened can change when this session next has to resend, so the shared timer is
  // worked out anew.
  rearm_retransmissions();
}

void WifiIpadServer::deliver(const std::shared_ptr<Peer>& peer, wireless::DeliveredMessage message) {
  if (message.kind == DatagramKind::Close) {
    report_("received Close");
    return;
  }
  if (message.kind == DatagramKind::Pong)
    return;
  report_(fmt::format("received {} {}", wireless::datagram_kind_name(message.kind), hex_encode(message.payload)));
  if (message.payload.empty())
    return;
  const std::uint8_t kind = message.payload[0];
  ++peer->received_kinds[kind];
  // Changing the expiry cancels the waits pending on the timer, which is the wake-up; the far-off
  // time keeps later waits from ending by themselves.
  peer->arrival.expires_at(Timer::TimePoint::max());
  if (message.kind != DatagramKind::Control)
    return;
  // Only the first Hello on a link is answered and starts the script; a repeat is still reported
  // and counted above. The iPad's own Hello is sent before the script is spawned, so it goes out
  // ahead of the first step.
  if (kind == byte_of(protocol::ControlKind::Hello) && !peer->receiver_hello) {
    peer->receiver_hello = true;
    const auto hello = hello_bytes(config_.hello);
    if (auto sent = send_link(*peer, DatagramKind::Control, with_kind(kind, hello)); !sent)
      report_("error " + sent.error().message);
    asio::co_spawn(executor_, run_script(peer), asio::detached);
  } else if (kind == byte_of(protocol::ControlKind::Revoke) && message.payload.size() == 1) {
    // The receiver no longer trusts this iPad: the iPad forgets it too and says so with its own Revoke.
    if (peer->handshake)
      paired_.erase(peer->handshake->receiver_id());
    if (auto sent = send_link(*peer, DatagramKind::Control, message.payload); !sent)
      report_("error " + sent.error().message);
    report_("revoke answered");
  }
}

Result<void> WifiIpadServer::send_link(Peer& peer, DatagramKind kind, ByteView payload) {
  // Covers scripts and commands that outlive their link: they get an error to report instead of
  // reaching into a missing session.
  if (!peer.session || peer.ended)
    return fail("no link");
  auto datagram = wireless::prepare_datagram(*peer.session, kind, payload, system_clock().steady_now());
  if (!datagram)
    return fail("{}", datagram.error().text());
  send_raw(peer.remote, *datagram);
  rearm_retransmissions();
  return {};
}

void WifiIpadServer::send_raw(const udp::endpoint& to, ByteView datagram) {
  if (muted_ || stopped_)
    return;
  std::error_code ignored; // a lost datagram is the link's business, as on a real network
  socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, ignored);
}

// One timer stands for all links and is set to the earliest deadline among them: with links due in
// 80 and 120 ms it is armed for 80. With nothing to resend it rests at the maximum time.
void WifiIpadServer::rearm_retransmissions() {
  auto earliest = Timer::TimePoint::max();
  for (const auto& [address, peer] : peers_)
    if (peer->session && !peer->ended)
      if (const auto deadline = wireless::next_retransmit_deadline(*peer->session))
        earliest = std::min(earliest, *deadline);
  // A new expiry cancels the wait in retransmit_loop, which then starts over with the new time; an
  // unchanged one is left alone to spare that round.
  if (earliest != retransmit_timer_.expiry())
    retransmit_timer_.expires_at(earliest);
}

asio::awaitable<void> WifiIpadServer::retransmit_loop() {
  while (!stopped_) {
    auto [error] = co_await retransmit_timer_.async_wait(use_tuple);
    if (stopped_)
      co_return;
    if (error)
      continue; // re-armed for another deadline
    const auto now = system_clock().steady_now();
    for (auto& [address, peer] : peers_) {
      if (!peer->session || peer->ended)
        continue;
      auto resealed = wireless::collect_retransmissions(*peer->session, now);
      // A link that has given up is only marked ended. It then drops out of the deadline search,
      // its script stops and send_link answers "no link", while the other links go on.
      if (!resealed) {
        report_(fmt::format("link timed out {}", describe(peer->remote)));
        peer->ended = true;
        continue;
      }
      for (const Bytes& datagram : *resealed)
        send_raw(peer->remote, datagram);
    }
    retransmit_timer_.expires_at(Timer::TimePoint::max());
    rearm_retransmissions();
  }
}

// Only the link finished last can be commanded. Once it has ended the result is null, even if an
// older link is still up.
std::shared_ptr<WifiIpadServer::Peer> WifiIpadServer::current_link() const {
  if (!latest_link_ || latest_link_->ended || !latest_link_->session)
    return nullptr;
  return latest_link_;
}

void WifiIpadServer::command(std::string_view line) {
  auto answer = [&](Result<void> outcome) {
    report_(outcome ? "ok " + std::string(line) : "error " + outcome.error().message);
  };
  if (line == "mute") {
    muted_ = true;
    return answer({});
  }
  if (line == "unmute") {
    muted_ = false;
    return answer({});
  }
  if (line == "revoke" || line == "close") {
    // A link returned here has a session, and a session is opened only through a handshake, so the
    // handshake can be dereferenced below.
    const auto peer = current_link();
    if (!peer)
      return answer(fail("no link"));
    if (line == "revoke") {
      // Withdrawing its trust, the iPad forgets the receiver: its next hello must pair again.
      paired_.erase(peer->handshake->receiver_id());
      return answer(send_link(*peer, DatagramKind::Control, Bytes{byte_of(protocol::ControlKind::Revoke)}));
    }
    return answer(send_link(*peer, DatagramKind::Close, {}));
  }
  answer(fail("unknown command: {}", line));
}

// The shared_ptr is taken by value so that the coroutine's frame keeps the Peer alive across every
// wait, even after the map has dropped or replaced it.
asio::awaitable<void> WifiIpadServer::run_script(std::shared_ptr<Peer> peer) {
  for (const ScriptStep& current : config_.script) {
    if (peer->ended || stopped_)
      co_return;
    co_await run_step(peer, current);
  }
  if (!peer->ended && !stopped_)
    report_("script done");
}

asio::awaitable<void> WifiIpadServer::run_step(std::shared_ptr<Peer> peer, const ScriptStep& current) {
  // A failed send is reported and the step goes on; run_script decides whether the link has ended
  // before it takes the next step.
  auto sent = [&](Result<void> outcome) {
    if (!outcome)
      report_("error " + outcome.error().message);
  };
  if (const auto* info = std::get_if<step::DeviceInfo>(&current)) {
    sent(send_link(*peer, DatagramKind::Control,
                   with_kind(byte_of(protocol::ControlKind::DeviceInfo), crypto::as_bytes(info->json))));
  } else if (const auto* events = std::get_if<step::Events>(&current)) {
    // Over Wi-Fi an Events message carries one record.
    for (const PenRecord& record : events->records)
      sent(send_link(*peer, channel_of(record.type),
                     with_kind(byte_of(protocol::ControlKind::Events), encode_pen_record(record))));
  } else if (std::holds_alternative<step::Trust>(current)) {
    report_("skipped trust step: the trust exchange belongs to the cable");
  } else if (const auto* wait = std::get_if<step::Wait>(&current)) {
    Timer timer(co_await asio::this_coro::executor, system_clock());
    timer.expires_after(wait->duration);
    co_await timer.async_wait(use_tuple);
  } else if (const auto* await = std::get_if<step::Await>(&current)) {
    const auto type = byte_of(await->kind);
    // Only messages that arrive after the step begins count: if the kind was seen twice before,
    // the step waits for the third.
    const auto baseline = peer->received_kinds[type];
    // Fixed once, before the loop. Arrivals of other kinds wake the wait too and must not extend
    // the limit: with a limit of 2 s, one after 1.5 s leaves 0.5 s.
    const auto deadline = system_clock().steady_now() + await->limit;
    while (peer->received_kinds[type] <= baseline && !peer->ended && !stopped_) {
      if (system_clock().steady_now() >= deadline) {
        report_(fmt::format("await timed out {}", protocol::control_kind_name(await->kind)));
        break;
      }
      co_await until_deadline(peer->arrival.async_wait(use_tuple), deadline, system_clock());
    }
  } else if (const auto* raw = std::get_if<step::RawFrame>(&current)) {
    sent(send_link(*peer, DatagramKind::Control, with_kind(raw->type, raw->payload)));
  } else if (std::holds_alternative<step::Close>(current)) {
    sent(send_link(*peer, DatagramKind::Close, {}));
  }
}

} // namespace tessaline::ipad_sim
