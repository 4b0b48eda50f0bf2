/*
 * Runs the receiver's side of one Bluetooth pairing attempt as a state machine held in step_.
 * start builds the request from fresh random bytes, accept_response checks the reply and derives
 * keys_, confirm_message makes the receiver's tag from those keys, and accept_ack checks the
 * iPad's tag and releases the session. A first pairing waits in AwaitingUser until confirm names
 * this attempt, while a resumption goes straight to ReadyToConfirm. A reply that is out of order
 * or fails a check lands in Failed, which no method leaves.
 */
#include "transport/protocol/pairing_handshake.hpp"

#include "support/crypto/constant_time.hpp"
#include "support/crypto/x25519.hpp"
#include "support/hex.hpp"
#include "transport/protocol/pairing_text.hpp"

namespace tessaline::protocol {
namespace {

std::string secure_link_error(const SecureChannelError& error) { return "secure Bluetooth link: " + error.text(); }

} // namespace

std::string receiver_display_name(std::optional<std::string_view> computer_name) {
  // The name is returned untrimmed, so " PC " keeps its spaces; only an absent, empty or all-blank
  // name gets the default.
  if (computer_name && !is_blank_utf8(*computer_name))
    return std::string(*computer_name);
  return std::string(receiver_default_display_name);
}

BluetoothPairingHandshake::~BluetoothPairingHandshake() {
  // An attempt can be dropped at any step, so whatever key material it still holds is wiped here.
  crypto::secure_wipe(ephemeral_secret_);
  crypto::secure_wipe(keys_.handshake_key);
  crypto::secure_wipe(keys_.trust_secret);
  crypto::secure_wipe(keys_.session_keys);
}

Result<BluetoothPairingHandshake> BluetoothPairingHandshake::start(const BluetoothPairingStart& start,
                                                                   crypto::RandomSource& random) {
  BluetoothPairingHandshake handshake;
  handshake.stored_peer_ = start.stored_peer;
  if (auto filled = random.fill(handshake.ephemeral_secret_); !filled)
    return std::unexpected(filled.error());
  PairingMessage& request = handshake.request_message_;
  auto public_key = crypto::x25519_public_key(handshake.ephemeral_secret_);
  if (!public_key)
    return std::unexpected(public_key.error());
  request.public_key = *public_key;
  if (auto filled = random.fill(request.nonce); !filled)
    return std::unexpected(filled.error());
  request.identity_id = start.local_id;
  request.resume = start.stored_peer.has_value();
  request.pairing_fallback = request.resume && start.pairing_fallback;
  // The tag is computed over the request, so key, nonce, id and both flags must be final by now,
  // and the envelope is encoded afterwards to include it. Without a stored peer the field stays
  // zero.
  if (start.stored_peer)
    request.authentication = resume_request_tag(start.stored_peer->secret, request);
  handshake.request_ = encode_bluetooth_pairing_envelope(start.display_name, request);
  handshake.attempt_id_ = hex_encode(request.nonce);
  return handshake;
}

std::unexpected<Error> BluetoothPairingHandshake::end_attempt(std::string message) {
  // Failed matches none of the steps the other methods ask for, so a later response or
  // acknowledgement fails too and confirm returns false.
  step_ = Step::Failed;
  crypto::secure_wipe(ephemeral_secret_);
  return std::unexpected(Error{std::move(message)});
}

Result<void> BluetoothPairingHandshake::accept_response(crypto::ByteView payload) {
  // A second response also ends the attempt, even when the first was accepted.
  if (step_ != Step::AwaitingResponse)
    return end_attempt("Bluetooth pairing response arrived out of order");
  auto decoded = decode_bluetooth_pairing_envelope(payload);
  if (!decoded)
    return end_attempt("invalid Bluetooth pairing response: " + decoded.error().text());
  response_ = std::move(*decoded);
  const PairingMessage& response = response_.message;
  const PairingMessage& request = request_message_;

  if (response.pairing_fallback || response.resume != request.resume)
    return end_attempt("iPad Bluetooth pairing mode did not match the Windows request");
  // A resumption must come from the stored peer and prove it with a tag under the stored secret. A
  // first pairing has no common secret yet, so its authentication field must be all zeros.
  if (stored_peer_) {
    if (response.identity_id != stored_peer_->peer_id)
      return end_attempt("trusted iPad identity changed; forget it and pair again");
    if (auto verified = verify_resume_response(stored_peer_->secret, request, response); !verified)
      return end_attempt(secure_link_error(verified.error()));
  } else if (response.authentication != decltype(response.authentication){}) {
    return end_attempt("new Bluetooth pairing response carried unexpected authentication");
  }

  auto shared = crypto::x25519_shared_secret(ephemeral_secret_, response.public_key);
  // The secret serves one derivation only; wiping it before the result is checked covers the
  // failure path as well.
  crypto::secure_wipe(ephemeral_secret_);
  // A small-order iPad key would make the shared secret public; it ends the attempt like a failed derivation.
  if (!shared)
    return end_attempt(secure_link_error({SecureChannelErrorKind::KeyDerivationFailed}));
  std::optional<Key32> stored_secret;
  if (stored_peer_)
    stored_secret = Key32(stored_peer_->secret);
  auto keys = derive_handshake_keys(*shared, request, response, stored_secret);
  crypto::secure_wipe(*shared);
  if (!keys)
    return end_attempt(secure_link_error(keys.error()));
  keys_ = std::move(*keys);
  // The response tag already vouched for a stored peer, so only a first pairing needs the user.
  step_ = stored_peer_ ? Step::ReadyToConfirm : Step::AwaitingUser;
  return {};
}

bool BluetoothPairingHandshake::confirm(std::string_view attempt_id) {
  // A confirmation meant for an earlier attempt carries another nonce's hex and leaves this one
  // waiting instead of failing it.
  if (step_ != Step::AwaitingUser || attempt_id != attempt_id_)
    return false;
  step_ = Step::ReadyToConfirm;
  return true;
}

Result<Tag> BluetoothPairingHandshake::confirm_message() const {
  // Asking too early is only an error for the caller: unlike the accept methods, this does not
  // change the step.
  if (step_ != Step::ReadyToConfirm)
    return fail("Bluetooth pairing is not ready to confirm");
  return confirm_tag(keys_, PairingSide::Windows);
}

Result<BluetoothPairingResult> BluetoothPairingHandshake::accept_ack(crypto::ByteView payload) {
  if (step_ != Step::ReadyToConfirm)
    return end_attempt("Bluetooth pairing acknowledgement arrived out of order");
  if (auto verified = verify_confirm_tag(keys_, PairingSide::Ipad, payload); !verified)
    return end_attempt(secure_link_error(verified.error()));
  step_ = Step::Done;
  BluetoothPairingResult result;
  result.first_pairing = !stored_peer_.has_value();
  result.peer_id = response_.message.identity_id;
  result.peer_name = response_.display_name;
  result.trust_secret = keys_.trust_secret;
  result.session = make_secure_session(keys_.session_keys, response_.message.identity_id);
  return result;
}

} // namespace tessaline::protocol
