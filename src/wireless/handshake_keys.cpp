/*
 * Turns one handshake's messages and secrets into its session keys, pairing code and closing
 * messages. The revealed nonce is checked first; then the transcript hash and the input secrets go
 * through one HKDF extract, and each output is expanded from that under its own label. Three
 * outputs become complete messages, so recognising a received Cancel or Finish later is a plain
 * comparison with stored bytes.
 */
#include "wireless/handshake_keys.hpp"

#include <algorithm>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/hkdf.hpp"
#include "support/crypto/sha256.hpp"
#include "support/crypto/x25519.hpp"
#include "transport/protocol/key_derivation.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::wireless {
namespace {

// Header 5, flags 1, identity id 16 and ephemeral key 32 come first: 5 + 1 + 16 + 32 = 54.
constexpr std::size_t commitment_offset = 54;

// HKDF-SHA-256 expand for one block: HMAC(prk, label || 0x01).
Key32 expand(const crypto::Sha256Digest& prk, std::string_view label) {
  Key32 value{};
  // 32 bytes are always within HKDF's limit.
  const auto bytes = crypto::hkdf_sha256_expand(prk, crypto::as_bytes(label), value.size());
  std::copy(bytes->begin(), bytes->end(), value.begin());
  return value;
}

FinishMessageBytes finish_message(HandshakeMessageType type, const Key32& token) {
  FinishMessageBytes message{};
  std::copy(protocol::wifi_magic.begin(), protocol::wifi_magic.end(), message.begin());
  message[4] = static_cast<std::uint8_t>(type);
  std::copy(token.begin(), token.end(), message.begin() + handshake_header_size);
  return message;
}

} // namespace

// The trust record is not listed because its own destructor wipes its secret. Moving a std::array
// copies it, so a moved-from object still holds the keys until this runs.
HandshakeKeys::~HandshakeKeys() {
  crypto::secure_wipe(client_key);
  crypto::secure_wipe(server_key);
  crypto::secure_wipe(client_finish);
  crypto::secure_wipe(server_finish);
  crypto::secure_wipe(cancel);
}

WirelessResult<HandshakeKeys> derive_handshake_keys(const HandshakeState& state, const PeerHello& peer,
                                                    ByteView client_hello, ByteView server_hello,
                                                    ByteView nonce_reveal) {
  if (nonce_reveal.size() != nonce_reveal_size ||
      !std::equal(protocol::wifi_magic.begin(), protocol::wifi_magic.end(), nonce_reveal.begin()) ||
      nonce_reveal[4] != static_cast<std::uint8_t>(HandshakeMessageType::NonceReveal))
    return wireless_fail(WirelessErrorKind::Handshake);
  const ByteView nonce = nonce_reveal.subspan(handshake_header_size);
  // The length test must stay first, because the subspan needs 54 + 32 = 86 bytes to exist. A
  // match shows that the nonce was already fixed when the ClientHello was sent, so it was not
  // picked to suit the ServerHello.
  if (client_hello.size() < commitment_offset + crypto::sha256_size ||
      !crypto::constant_time_equal(crypto::sha256(nonce), client_hello.subspan(commitment_offset, crypto::sha256_size)))
    return wireless_fail(WirelessErrorKind::Handshake);

  HandshakeKeys keys;
  // Both hellos go in as the exact bytes exchanged; one differing byte gives the two sides
  // different keys and codes.
  keys.transcript_hash = crypto::sha256_parts({state.transcript_prefix, client_hello, server_hello, nonce});
  // Refuses a peer key that makes the shared secret all zeros.
  auto shared = crypto::x25519_shared_secret(state.ephemeral_secret, peer.ephemeral_public);
  if (!shared)
    return wireless_fail(WirelessErrorKind::Handshake);

  const bool pairing = peer.trust_mode == trust_mode_pairing;
  Bytes input_key_material(shared->begin(), shared->end());
  crypto::secure_wipe(*shared);
  // For a trusted iPad the input is 32 + 32 = 64 bytes, so without the stored secret the same keys
  // cannot be derived. A pairing has no such secret yet and uses the X25519 result alone.
  if (!pairing)
    input_key_material.insert(input_key_material.end(), peer.record_secret.begin(), peer.record_secret.end());
  auto prk = crypto::hkdf_sha256_extract(keys.transcript_hash, input_key_material);
  crypto::secure_wipe(input_key_material);

  auto code_value = expand(prk, protocol::wifi_pairing_code_label);
  keys.pairing_code = protocol::pairing_code_from_digest(code_value);
  auto new_secret = expand(prk, protocol::wifi_trust_secret_label);
  keys.client_key = expand(prk, protocol::wifi_client_key_label);
  keys.server_key = expand(prk, protocol::wifi_server_key_label);
  auto client_token = expand(prk, protocol::wifi_client_finish_label);
  auto server_token = expand(prk, protocol::wifi_server_finish_label);
  auto cancel_token = expand(prk, protocol::wifi_cancel_label);
  keys.client_finish = finish_message(HandshakeMessageType::ClientFinish, client_token);
  keys.server_finish = finish_message(HandshakeMessageType::ServerFinish, server_token);
  keys.cancel = finish_message(HandshakeMessageType::Cancel, cancel_token);
  // The new record is pinned in either case. A record of mode 0 thus comes out as mode 1 with the
  // key from this hello and keeps its old secret, while a pairing gets the newly derived secret.
  keys.resulting_trust_record =
      TrustRecord(trust_mode_pinned, peer.signing_key, pairing ? new_secret : peer.record_secret);

  for (auto* secret : {&code_value, &new_secret, &client_token, &server_token, &cancel_token})
    crypto::secure_wipe(*secret);
  crypto::secure_wipe(prk);
  return keys;
}

bool is_cancel_message(const HandshakeKeys& keys, ByteView received) {
  return crypto::constant_time_equal(keys.cancel, received);
}

bool is_finish_message(const HandshakeKeys& keys, ByteView received, FinishSide side) {
  return crypto::constant_time_equal(side == FinishSide::Client ? keys.client_finish : keys.server_finish, received);
}

} // namespace tessaline::wireless
