#include "transport/ble/session_authenticator.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

#include "support/crypto/constant_time.hpp"
#include "transport/ble/ble_text.hpp"
#include "transport/ble/control_reply.hpp"
#include "transport/ble/control_write.hpp"
#include "transport/ble/pairing_confirmation.hpp"
#include "transport/protocol/pairing_handshake.hpp"

namespace tessaline::ble {
namespace {

using protocol::ControlKind;
using transport::TransportError;

std::unexpected<TransportError> trust_failure(const Error& error) {
  return std::unexpected(TransportError{TransportError::Trust{error.message}});
}

std::unexpected<TransportError> attempt_failure(const Error& error) {
  return std::unexpected(TransportError::other(error.message));
}

bool is_rejected(const TransportError& error) {
  return std::holds_alternative<TransportError::BluetoothTrustRejected>(error.variant);
}

bool is_cancelled(const TransportError& error) {
  return std::holds_alternative<TransportError::BluetoothPairingCancelled>(error.variant);
}

asio::awaitable<TransportResult<void>> write_pairing_message(const SessionAuthenticationInput& input, ControlKind kind,
                                                             std::span<const std::uint8_t> payload) {
  co_return co_await write_control_frame(*input.link.control.characteristic, static_cast<std::uint8_t>(kind), payload,
                                         platform::GattWriteOption::with_response, input.context.retire,
                                         *input.context.time);
}

// The trust a finished attempt leaves: a new pairing stores the iPad under this link's identity; a resumption only
// moves the saved record to this identity when it was stored under another one or none.
Result<void> store_trust(protocol::TrustStore& trust, const protocol::BluetoothPairingResult& result,
                         const std::optional<protocol::StoredPeer>& saved_trust, const std::string& identity) {
  if (!saved_trust) {
    spdlog::info("[pairing] authenticated iPad confirmation received; saving Bluetooth trust");
    protocol::StoredPeer peer;
    peer.peer_id = result.peer_id;
    peer.name = result.peer_name;
    peer.secret = result.trust_secret;
    peer.endpoint = identity;
    auto saved = trust.save_peer(peer);
    crypto::secure_wipe(peer.secret);
    return saved;
  }
  if (saved_trust->endpoint == identity)
    return {};
  protocol::StoredPeer moved = *saved_trust;
  moved.endpoint = identity;
  auto replaced = trust.replace_peer(moved, saved_trust);
  crypto::secure_wipe(moved.secret);
  return replaced;
}

// The peers that would still be found first under this device's identity although the iPad now trusts `kept`.
Result<void> clear_other_endpoints(protocol::TrustStore& trust, const protocol::PeerId& kept,
                                   const std::string& identity) {
  auto peers = trust.peers();
  if (!peers)
    return std::unexpected(peers.error());
  for (const auto& peer : *peers) {
    if (peer.peer_id == kept || peer.endpoint != identity)
      continue;
    protocol::StoredPeer cleared = peer;
    cleared.endpoint.reset();
    if (auto replaced = trust.replace_peer(cleared, peer); !replaced)
      return replaced;
  }
  for (auto& peer : *peers)
    crypto::secure_wipe(peer.secret);
  return {};
}

} // namespace

asio::awaitable<TransportResult<AuthenticatedSession>>
authenticate_bluetooth_session(const SessionAuthenticationInput& input,
                               const std::optional<protocol::StoredPeer>& saved_trust, bool manual,
                               crypto::RandomSource& random) {
  if (!input.link.control.characteristic)
    co_return transport::transport_error("Tessaline Bluetooth control characteristic was not found");
  auto local_id = input.trust->local_id();
  if (!local_id)
    co_return trust_failure(local_id.error());

  protocol::BluetoothPairingStart start;
  start.local_id = *local_id;
  if (saved_trust)
    start.stored_peer = protocol::PairingTrust{saved_trust->peer_id, saved_trust->secret};
  start.pairing_fallback = saved_trust && manual;
  start.display_name = host_name();
  auto started = protocol::BluetoothPairingHandshake::start(start, random);
  if (start.stored_peer)
    crypto::secure_wipe(start.stored_peer->secret);
  if (!started)
    co_return attempt_failure(started.error());
  protocol::BluetoothPairingHandshake& handshake = *started;

  PrePairingBuffer early_frames;
  const PairingIo io{input.receivers, input.context.retire, *input.context.time, early_frames};
  if (auto written = co_await write_pairing_message(input, ControlKind::PairingRequest, handshake.request()); !written)
    co_return std::unexpected(written.error());
  auto response = co_await await_control_reply(io, ControlKind::PairingResponse, pairing_response_timeout);
  if (!response)
    co_return std::unexpected(response.error());
  if (auto accepted = handshake.accept_response(*response); !accepted)
    co_return attempt_failure(accepted.error());

  if (handshake.first_pairing()) {
    const PairingPromptDetails prompt{handshake.peer_name(), handshake.pairing_code(), handshake.attempt_id()};
    if (auto confirmed =
            co_await confirm_bluetooth_pairing(prompt, io, *input.link.control.characteristic, input.context);
        !confirmed)
      co_return std::unexpected(confirmed.error());
    handshake.confirm(prompt.attempt_id);
  }

  auto confirm = handshake.confirm_message();
  if (!confirm)
    co_return attempt_failure(confirm.error());
  if (auto written = co_await write_pairing_message(input, ControlKind::PairingConfirm, *confirm); !written)
    co_return std::unexpected(written.error());
  const auto ack_timeout =
      handshake.first_pairing() ? std::chrono::seconds(link::pairing_window) : saved_trust_ack_timeout;
  auto ack = co_await await_control_reply(io, ControlKind::PairingAck, ack_timeout);
  if (!ack) {
    if (is_rejected(ack.error()) && saved_trust)
      co_return std::unexpected(ack.error());
    if (is_rejected(ack.error()) || is_cancelled(ack.error())) {
      if (auto sent = co_await announce_pairing_ended(input.context); !sent)
        co_return std::unexpected(sent.error());
      co_return std::unexpected(TransportError{TransportError::BluetoothPairingCancelled{}});
    }
    co_return std::unexpected(ack.error());
  }
  auto result = handshake.accept_ack(*ack);
  if (!result)
    co_return attempt_failure(result.error());
  if (input.context.retire.borrow())
    co_return transport::transport_error(std::string(transport_stopped_text));

  auto stored = store_trust(*input.trust, *result, saved_trust, input.link.peer_identity);
  crypto::secure_wipe(result->trust_secret);
  if (!stored)
    co_return trust_failure(stored.error());
  co_return AuthenticatedSession{std::move(result->session), early_frames.take()};
}

asio::awaitable<TransportResult<AuthenticatedSession>>
BluetoothSessionAuthenticator::authenticate(SessionAuthenticationInput input) {
  auto first = co_await authenticate_bluetooth_session(input, input.saved_trust, input.request.manual, *random_);
  if (first || !input.saved_trust || !input.request.manual || !is_rejected(first.error()))
    co_return first;
  spdlog::warn(saved_trust_rejected_warning);
  // Named: g++ 12 destroys a temporary made inside a co_await expression twice.
  const std::optional<protocol::StoredPeer> no_saved_trust;
  auto second = co_await authenticate_bluetooth_session(input, no_saved_trust, false, *random_);
  if (!second)
    co_return second;
  if (auto cleared = clear_other_endpoints(*input.trust, second->channel.peer_id, input.link.peer_identity); !cleared)
    co_return trust_failure(cleared.error());
  co_return second;
}

} // namespace tessaline::ble
