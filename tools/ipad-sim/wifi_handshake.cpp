/*
 * Plays the answering end of the Wi-Fi handshake. answer() checks a ClientHello, signs a matching
 * ServerHello with the given identity and returns an object that holds the handshake state, the
 * parsed peer and the exact bytes of both hellos. reveal() feeds these to the key schedule when
 * the nonce arrives, so it depends on answer() having succeeded. paired_receiver() then picks out
 * what a later trusted hello from the same receiver is checked against.
 */
#include "tools/ipad-sim/wifi_handshake.hpp"

#include <algorithm>

#include "support/crypto/hmac.hpp"
#include "support/crypto/random_source.hpp"
#include "support/crypto/x25519.hpp"
#include "transport/protocol/protocol_constants.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::ipad_sim {
namespace {

using namespace wireless;

// Byte 4, behind the magic, holds the message type, so the flags are byte 5 and the identity id
// starts at byte 6.
constexpr std::size_t flags_offset = 5;
constexpr std::size_t identity_offset = 6;

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

} // namespace

Result<WifiIdentity> random_wifi_identity() {
  WifiIdentity identity;
  TRY_VOID(crypto::system_random().fill(identity.id));
  TRY_VOID(crypto::system_random().fill(identity.seed));
  return identity;
}

Result<IpadHandshake> IpadHandshake::answer(const WifiIdentity& identity, ByteView handshake_context,
                                            ByteView client_hello, const PairedReceivers& paired,
                                            bool wrong_signature) {
  // The flags and the id are read here before parse_server_hello sees the message, so 6 + 16 = 22
  // bytes must be present; with 21 the copy below would run past the end.
  if (client_hello.size() < identity_offset + 16)
    return fail("ClientHello too short");
  const bool claims_trust = (client_hello[flags_offset] & hello_flag_trust_mac) != 0;
  IdentityId receiver_id{};
  std::copy_n(client_hello.begin() + identity_offset, receiver_id.size(), receiver_id.begin());
  std::optional<TrustRecord> record;
  // A trusted hello needs a stored record for its id; a pairing hello leaves the record empty, and
  // then no MAC is appended to the answer either.
  if (claims_trust) {
    const auto known = paired.find(receiver_id);
    if (known == paired.end())
      return fail("trusted ClientHello from a receiver this iPad never paired with");
    record = TrustRecord(trust_mode_pinned, known->second.signing_key, known->second.secret);
  }
  // Without an answered hello the protocol's check reads a ClientHello: the iPad's view of the same rules.
  Bytes prefix(handshake_context.begin(), handshake_context.end());
  prefix.push_back(0);
  auto peer = parse_server_hello(prefix, client_hello, {}, record, receiver_id);
  if (!peer)
    return fail("ClientHello refused: {}", peer.error().text());

  const WirelessIdentity own = identity_from_seed(identity.id, identity.seed);
  auto state = new_handshake_state(own, handshake_context);
  if (!state)
    return fail("{}", state.error().text());
  const auto ephemeral_public = crypto::x25519_public_key(state->ephemeral_secret);
  if (!ephemeral_public)
    return std::unexpected(ephemeral_public.error());

  Bytes hello;
  append(hello, protocol::wifi_magic);
  hello.push_back(static_cast<std::uint8_t>(HandshakeMessageType::ServerHello));
  hello.push_back(claims_trust ? hello_flag_trust_mac : 0);
  append(hello, identity.id);
  append(hello, *ephemeral_public);
  append(hello, state->nonce);
  append(hello, own.public_key());
  // The signature covers the prefix, the ClientHello and the ServerHello up to here, so this copy
  // must be taken before the signature is appended to the hello.
  Bytes signed_message = state->transcript_prefix;
  append(signed_message, client_hello);
  append(signed_message, hello);
  auto signature = own.sign(signed_message);
  if (!signature)
    return std::unexpected(signature.error());
  // The bit is flipped before the MAC is computed, so a trusted hello carries a MAC that matches
  // the altered signature and only the signature itself is wrong.
  if (wrong_signature)
    (*signature)[0] ^= 0x01;
  append(hello, *signature);
  if (record) {
    const auto mac = crypto::hmac_sha256_parts(record->secret, {ByteView(signed_message), ByteView(*signature)});
    append(hello, mac);
  }
  return IpadHandshake(std::move(*state), std::move(*peer), Bytes(client_hello.begin(), client_hello.end()),
                       std::move(hello));
}

Result<void> IpadHandshake::reveal(ByteView nonce_reveal) {
  // Keys are derived once; a later call succeeds and leaves the pairing code and the finish and
  // cancel messages as they were.
  if (keys_)
    return {};
  // The schedule is the same on both ends: this end's ephemeral secret with the receiver's public key, the
  // transcript of both hellos and the revealed nonce, checked against the ClientHello's commitment.
  auto keys = derive_handshake_keys(state_, peer_, client_hello_, server_hello_, nonce_reveal);
  if (!keys)
    return fail("NonceReveal refused: {}", keys.error().text());
  keys_ = std::move(*keys);
  return {};
}

PairedReceiver IpadHandshake::paired_receiver() const {
  PairedReceiver receiver;
  receiver.signing_key = peer_.signing_key;
  if (keys_)
    receiver.secret = keys_->resulting_trust_record.secret;
  return receiver;
}

} // namespace tessaline::ipad_sim
