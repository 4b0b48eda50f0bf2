/*
 * Connects to an iPad by trying its candidate addresses one after another, each with a new socket,
 * ephemeral secret and nonce. An attempt repeats its ClientHello until a ServerHello arrives,
 * checks it, derives the keys and sends the handshake messages. With a trust record it also waits
 * for the pairing to finish; without one it hands back a pairing that is still open. The first
 * success ends the search, and otherwise the errors of the attempts are reduced to one.
 */
#include "wireless/link_connect.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>

#include <asio/this_coro.hpp>

#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::wireless {

// The scope id is carried over for IPv6 because a link-local address is ambiguous without its
// interface.
asio::ip::udp::endpoint udp_endpoint_of(const discovery::SocketAddress& address) {
  const auto octets = address.address.octets();
  if (address.family() == discovery::IpFamily::ipv4) {
    asio::ip::address_v4::bytes_type bytes{};
    std::copy(octets.begin(), octets.end(), bytes.begin());
    return {asio::ip::address_v4(bytes), address.port};
  }
  asio::ip::address_v6::bytes_type bytes{};
  std::copy(octets.begin(), octets.end(), bytes.begin());
  return {asio::ip::address_v6(bytes, address.scope_id), address.port};
}

namespace {

// Either `pending` or `error` is set, never both; connect_link dereferences `error` whenever
// `pending` is empty.
struct CandidateOutcome {
  std::optional<PendingPairing> pending;
  std::optional<WirelessError> error;
  bool stop = false; // the iPad cancelled: no other candidate is tried
};

// A cheap filter on magic and type only. Datagrams that fail it are ignored, while one that passes
// and then fails the full check ends the attempt.
bool is_server_hello_shaped(ByteView datagram) {
  return datagram.size() >= handshake_header_size &&
         std::equal(protocol::wifi_magic.begin(), protocol::wifi_magic.end(), datagram.begin()) &&
         datagram[4] == static_cast<std::uint8_t>(HandshakeMessageType::ServerHello);
}

asio::awaitable<WirelessResult<UdpSocket>> open_candidate_socket(const discovery::ServiceEndpoint& candidate) {
  const auto remote = udp_endpoint_of(candidate.remote);
  // Without a known local address this binds to the wildcard address of the remote's family, and
  // port 0 lets the system choose the port.
  const auto bind = candidate.local ? udp_endpoint_of(*candidate.local) : asio::ip::udp::endpoint(remote.protocol(), 0);
  auto socket = create_udp_socket(co_await asio::this_coro::executor, bind);
  if (!socket)
    co_return socket;
  if (auto registered = register_udp_socket(*socket); !registered)
    co_return std::unexpected(registered.error());
  std::error_code error;
  // Connecting a UDP socket sends nothing; it fixes the peer, so datagrams from other addresses
  // are not delivered to this socket.
  socket->connect(remote, error);
  if (error)
    co_return std::unexpected(WirelessError::io(error));
  co_return socket;
}

asio::awaitable<CandidateOutcome> try_candidate(const ConnectRequest& request,
                                                const discovery::ServiceEndpoint& candidate,
                                                std::chrono::milliseconds budget, const Clock& clock,
                                                crypto::RandomSource& random) {
  auto failed = [](WirelessError error) { return CandidateOutcome{std::nullopt, std::move(error), false}; };
  auto socket = co_await open_candidate_socket(candidate);
  if (!socket)
    co_return failed(socket.error());
  auto state = new_handshake_state(request.identity, request.handshake_context, random);
  if (!state)
    co_return failed(state.error());
  // Built once and resent unchanged. The ServerHello's signature and the transcript hash cover
  // these exact bytes, so a hello rebuilt for each resend would not match an answer to an earlier
  // one.
  const Bytes client_hello = build_client_hello(*state, request.trust, request.hello_flag);
  const Instant attempt_deadline = clock.steady_now() + budget;

  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
  std::optional<PeerHello> peer;
  Bytes server_hello;
  while (!peer) {
    if (auto sent = co_await send_with_timeout(*socket, client_hello, clock); !sent)
      co_return failed(sent.error());
    // The wait ends at the next resend or at the attempt's deadline, whichever is sooner. If 50 ms
    // of the budget remain and the interval is longer, it lasts 50 ms.
    auto received = co_await recv_until(
        *socket, buffer, std::min(clock.steady_now() + handshake_resend_interval, attempt_deadline), clock);
    if (!received)
      co_return failed(received.error());
    if (!*received) {
      if (clock.steady_now() >= attempt_deadline)
        co_return failed(WirelessError{WirelessErrorKind::Timeout, {}});
      continue;
    }
    const ByteView datagram(buffer.data(), **received);
    if (!is_server_hello_shaped(datagram))
      continue;
    auto checked = parse_server_hello(state->transcript_prefix, datagram, client_hello, request.trust,
                                      request.expected_identity_id);
    if (!checked)
      co_return failed(checked.error());
    peer = std::move(*checked);
    // Keeps the exact bytes that were checked, because `buffer` is reused and the key derivation
    // hashes the whole message.
    server_hello.assign(datagram.begin(), datagram.end());
  }
  // Also checked without trust: an iPad answering for another id is not the one the user picked.
  if (peer->identity_id != request.expected_identity_id)
    co_return failed(WirelessError{WirelessErrorKind::Handshake, {}});

  const auto nonce_reveal = build_nonce_reveal(*state);
  // The derivation also checks the nonce against the commitment; here both come from the same
  // state.
  auto keys = derive_handshake_keys(*state, *peer, client_hello, server_hello, nonce_reveal);
  if (!keys)
    co_return failed(WirelessError{WirelessErrorKind::Handshake, {}});

  const bool trusted = request.trust.has_value();
  const Instant now = clock.steady_now();
  // The socket and keys move in here, so from now on they are reached through `pending`.
  PendingPairing pending{
      std::move(*socket),
      std::move(*keys),
      now + (trusted ? std::chrono::milliseconds(trusted_pairing_limit) : std::chrono::milliseconds(new_pairing_limit)),
      now,
      trusted,
      false,
      nonce_reveal};
  if (auto sent = co_await send_handshake_messages(pending, clock); !sent)
    co_return failed(sent.error());
  // A known iPad needs no code compared by the user, so the finish is awaited at once. A Cancelled
  // result sets `stop`, which keeps connect_link from asking the same iPad again at another
  // address.
  if (trusted) {
    auto finished = co_await await_pairing_finish(pending, clock);
    if (!finished)
      co_return CandidateOutcome{std::nullopt, finished.error(), finished.error().kind == WirelessErrorKind::Cancelled};
  }
  co_return CandidateOutcome{std::move(pending), std::nullopt, false};
}

} // namespace

asio::awaitable<WirelessResult<PendingPairing>> connect_link(ConnectRequest request, const Clock& clock,
                                                             crypto::RandomSource& random) {
  // This is also the result when there are no candidates at all.
  WirelessError last{WirelessErrorKind::Timeout, {}};
  bool handshake_failed = false;
  for (std::size_t i = 0; i < request.candidates.size(); ++i) {
    const bool last_candidate = i + 1 == request.candidates.size();
    const auto budget = last_candidate ? std::chrono::milliseconds(last_candidate_hello_limit) : candidate_hello_limit;
    auto outcome = co_await try_candidate(request, request.candidates[i], budget, clock, random);
    if (outcome.pending)
      co_return std::move(*outcome.pending);
    if (outcome.stop)
      co_return std::unexpected(*outcome.error);
    // A handshake failure outranks the rest. If the first address fails with Handshake and the
    // second with Timeout, the caller gets Handshake; without any such failure it gets the error
    // of the last candidate tried.
    if (outcome.error->kind == WirelessErrorKind::Handshake)
      handshake_failed = true;
    else
      last = std::move(*outcome.error);
  }
  if (handshake_failed)
    co_return wireless_fail(WirelessErrorKind::Handshake);
  co_return std::unexpected(last);
}

} // namespace tessaline::wireless
