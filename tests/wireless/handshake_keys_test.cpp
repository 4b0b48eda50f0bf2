/*
 * Runs the receiver's key derivation on a complete hello exchange and compares the result with
 * what the iPad double computes from the same bytes. Exchange makes the messages in protocol
 * order, then holds them next to the state they came from. Tests call derive for the untouched
 * exchange, or derive_with to swap a single input and see whether derivation refuses it or gives
 * other keys. The last tests cover recognition of finish and cancel messages and the step from
 * digest to pairing code.
 */
#include "wireless/handshake_keys.hpp"

#include <gtest/gtest.h>

#include "tests/wireless/handshake_test_support.hpp"
#include "transport/protocol/key_derivation.hpp"

namespace tessaline::wireless {
namespace {

using test::Handshake;
using test::ipad_id;
using test::stored_secret;

// One complete exchange up to the keys, as the receiver sees it.
struct Exchange {
  // Each initializer reads members set before it: the ClientHello needs state and record, the
  // ServerHello answers that ClientHello, and peer is parsed from both. With a record, its secret
  // also goes to the iPad double, so both sides treat the exchange as trusted.
  explicit Exchange(Handshake& h, std::optional<TrustRecord> trust = std::nullopt)
      : state(h.new_state()), record(std::move(trust)), client_hello(build_client_hello(state, record, false)),
        server_hello(h.ipad.server_hello(client_hello, record ? std::optional(record->secret) : std::nullopt)),
        peer(parse_server_hello(state.transcript_prefix, server_hello, client_hello, record, ipad_id).value()),
        reveal(build_nonce_reveal(state)) {}

  WirelessResult<HandshakeKeys> derive() const { return derive_with(peer, client_hello, server_hello, reveal); }
  // The state stays that of this exchange, so a swapped message is judged against the original
  // nonce and ephemeral secret.
  WirelessResult<HandshakeKeys> derive_with(const PeerHello& p, ByteView ch, ByteView sh, ByteView nr) const {
    return derive_handshake_keys(state, p, ch, sh, nr);
  }

  // Members are initialized in the order declared here, whatever order the constructor lists.
  // Moving server_hello above client_hello would make it read a ClientHello that is not yet
  // constructed.
  HandshakeState state;
  std::optional<TrustRecord> record;
  Bytes client_hello, server_hello;
  PeerHello peer;
  std::array<std::uint8_t, nonce_reveal_size> reveal;
};

// The finish and cancel arrays are copied into Bytes to compare with the double's values. Of the
// trust record only the secret is compared; mode and signing key are left to the caller.
void expect_same_keys(const HandshakeKeys& ours, const test::IpadKeys& theirs) {
  EXPECT_EQ(ours.pairing_code, theirs.pairing_code);
  EXPECT_EQ(ours.transcript_hash, theirs.transcript_hash);
  EXPECT_EQ(ours.client_key, theirs.client_key);
  EXPECT_EQ(ours.server_key, theirs.server_key);
  EXPECT_EQ(Bytes(ours.client_finish.begin(), ours.client_finish.end()), theirs.client_finish);
  EXPECT_EQ(Bytes(ours.server_finish.begin(), ours.server_finish.end()), theirs.server_finish);
  EXPECT_EQ(Bytes(ours.cancel.begin(), ours.cancel.end()), theirs.cancel);
  EXPECT_EQ(ours.resulting_trust_record.secret, theirs.trust_secret);
}

TEST(HandshakeKeys, APairingAgreesWithTheIpadsSideOfTheDocument) {
  Handshake h;
  const Exchange e(h);
  const auto keys = e.derive();
  ASSERT_TRUE(keys);
  const auto theirs = h.ipad.derive(e.client_hello, e.server_hello, e.reveal, std::nullopt);
  ASSERT_TRUE(theirs) << theirs.error().message;
  expect_same_keys(*keys, *theirs);
  EXPECT_EQ(keys->pairing_code.size(), 6u);
  // A first pairing yields a record pinned to the key that signed the ServerHello, ready for a
  // later reconnect.
  EXPECT_EQ(keys->resulting_trust_record.mode, trust_mode_pinned);
  EXPECT_EQ(keys->resulting_trust_record.signing_key, h.ipad.signing_key());
  EXPECT_NE(keys->client_key, keys->server_key);
}

TEST(HandshakeKeys, ATrustedReconnectMixesInTheStoredSecretAndKeepsIt) {
  Handshake h;
  const Exchange e(h, h.pinned_record());
  const auto keys = e.derive();
  ASSERT_TRUE(keys);
  const auto theirs = h.ipad.derive(e.client_hello, e.server_hello, e.reveal, stored_secret);
  ASSERT_TRUE(theirs);
  expect_same_keys(*keys, *theirs);
  EXPECT_EQ(keys->resulting_trust_record.secret, stored_secret);

  // The same hellos taken as a pairing give other keys: the stored secret is part of the key material.
  PeerHello as_pairing = e.peer;
  // The copied peer differs from the original in its mode alone, so the mode decides whether the
  // stored secret is mixed in.
  as_pairing.trust_mode = trust_mode_pairing;
  const auto paired = e.derive_with(as_pairing, e.client_hello, e.server_hello, e.reveal);
  ASSERT_TRUE(paired);
  EXPECT_NE(paired->client_key, keys->client_key);
  EXPECT_NE(paired->server_key, keys->server_key);
  EXPECT_NE(paired->client_finish, keys->client_finish);
}

TEST(HandshakeKeys, ABadNonceRevealIsRefused) {
  Handshake h;
  const Exchange e(h);
  const Bytes reveal(e.reveal.begin(), e.reveal.end());
  Bytes wrong_nonce = reveal;
  // The nonce fills offsets 5 to 20, so this flips a bit in its last byte, and its hash no longer
  // matches the commitment in the ClientHello.
  wrong_nonce[20] ^= 1;
  const Bytes short_reveal(reveal.begin(), reveal.end() - 1);
  Bytes long_reveal = reveal;
  long_reveal.push_back(0);
  Bytes wrong_type = reveal;
  wrong_type[4] = 4;
  Bytes wrong_magic = reveal;
  wrong_magic[0] = 'X';
  for (const Bytes& bad : {wrong_nonce, short_reveal, long_reveal, wrong_type, wrong_magic}) {
    const auto keys = e.derive_with(e.peer, e.client_hello, e.server_hello, bad);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().text(), "invalid wireless handshake");
  }
  // The commitment ends at offset 85, so a ClientHello needs at least 86 bytes before the reveal
  // can be checked against it. This one is one byte short.
  EXPECT_FALSE(e.derive_with(e.peer, ByteView(e.client_hello).first(85), e.server_hello, e.reveal));
}

TEST(HandshakeKeys, AnEphemeralKeyThatZeroesTheSharedSecretIsRefused) {
  Handshake h;
  const Exchange e(h);
  // The u-coordinates 0 and 1 are low-order points, for which X25519 gives an all-zero output
  // whatever the secret. Keys made from that would not depend on either side's ephemeral secret.
  for (std::uint8_t low_order_first_byte : {0, 1}) {
    PeerHello peer = e.peer;
    peer.ephemeral_public.fill(0);
    peer.ephemeral_public[0] = low_order_first_byte;
    EXPECT_FALSE(e.derive_with(peer, e.client_hello, e.server_hello, e.reveal));
  }
}

TEST(HandshakeKeys, EveryByteOfEitherHelloAndTheNonceChangesEverything) {
  Handshake h;
  const Exchange e(h);
  const auto base = e.derive().value();
  // The pairing code is left out here because six digits can repeat by chance; the loops below
  // count its changes instead.
  auto expect_all_differ = [&](const HandshakeKeys& other, const std::string& what) {
    EXPECT_NE(other.transcript_hash, base.transcript_hash) << what;
    EXPECT_NE(other.client_key, base.client_key) << what;
    EXPECT_NE(other.server_key, base.server_key) << what;
    EXPECT_NE(other.client_finish, base.client_finish) << what;
    EXPECT_NE(other.server_finish, base.server_finish) << what;
    EXPECT_NE(other.cancel, base.cancel) << what;
  };
  // An untrusted ClientHello has 182 bytes, of which 32 are skipped, and the ServerHello has 166,
  // which makes 150 + 166 = 316 trials.
  std::size_t code_changes = 0, trials = 0;
  for (std::size_t offset = 0; offset < e.client_hello.size(); ++offset) {
    if (offset >= 54 && offset < 86)
      continue; // the commitment: changing it refuses the reveal instead
    // The peer still comes from the unchanged hello, and derivation does not check signatures
    // again, so altered bytes give different keys instead of an error.
    Bytes changed = e.client_hello;
    changed[offset] ^= 0x40;
    const auto keys = e.derive_with(e.peer, changed, e.server_hello, e.reveal).value();
    expect_all_differ(keys, "ClientHello byte " + std::to_string(offset));
    code_changes += keys.pairing_code != base.pairing_code;
    ++trials;
  }
  // No offset is skipped here, so the signature bytes of the ServerHello count towards the
  // transcript too.
  for (std::size_t offset = 0; offset < e.server_hello.size(); ++offset) {
    Bytes changed = e.server_hello;
    changed[offset] ^= 0x40;
    const auto keys = e.derive_with(e.peer, e.client_hello, changed, e.reveal).value();
    expect_all_differ(keys, "ServerHello byte " + std::to_string(offset));
    code_changes += keys.pairing_code != base.pairing_code;
    ++trials;
  }
  // Six digits collide by chance once in a million; across a few hundred changes none may repeat the code.
  EXPECT_EQ(code_changes, trials);

  // Another nonce (with its own commitment) over the same secret.
  HandshakeState state = h.new_state();
  // This has to come before build_client_hello, which puts the matching public key into the
  // message. The nonce from new_state stays, so the receiver's nonce differs while its ephemeral
  // key does not.
  state.ephemeral_secret = e.state.ephemeral_secret;
  const Bytes client_hello = build_client_hello(state, std::nullopt, false);
  const Bytes server_hello = h.ipad.server_hello(client_hello, std::nullopt);
  const auto peer = parse_server_hello(state.transcript_prefix, server_hello, client_hello, std::nullopt, ipad_id);
  ASSERT_TRUE(peer);
  ASSERT_NE(state.nonce, e.state.nonce);
  const auto keys = derive_handshake_keys(state, *peer, client_hello, server_hello, build_nonce_reveal(state));
  ASSERT_TRUE(keys);
  expect_all_differ(*keys, "another nonce");
  EXPECT_NE(keys->pairing_code, base.pairing_code);
}

TEST(HandshakeKeys, FinishAndCancelAreRecognisedOnlyByAllThirtySevenBytes) {
  Handshake h;
  const Exchange e(h);
  const auto keys = e.derive().value();
  const Bytes cancel(keys.cancel.begin(), keys.cancel.end());
  const Bytes server_finish(keys.server_finish.begin(), keys.server_finish.end());
  EXPECT_TRUE(is_cancel_message(keys, cancel));
  EXPECT_TRUE(is_finish_message(keys, server_finish, FinishSide::Server));
  // The side is part of the check, so a server finish sent back to its sender does not pass as the
  // client's.
  EXPECT_FALSE(is_finish_message(keys, server_finish, FinishSide::Client));
  EXPECT_FALSE(is_cancel_message(keys, server_finish));
  EXPECT_TRUE(is_finish_message(keys, Bytes(keys.client_finish.begin(), keys.client_finish.end()), FinishSide::Client));

  // The near misses have 36, 38 and 37 bytes; the last has the right length but one wrong bit at
  // the very end, so the comparison must reach the final byte.
  const Bytes short_cancel(cancel.begin(), cancel.end() - 1);
  Bytes long_cancel = cancel;
  long_cancel.push_back(0);
  Bytes last_byte = cancel;
  last_byte.back() ^= 1;
  for (const Bytes& near : {short_cancel, long_cancel, last_byte})
    EXPECT_FALSE(is_cancel_message(keys, near)) << near.size();
  EXPECT_FALSE(is_finish_message(keys, ByteView(server_finish).first(36), FinishSide::Server));
}

TEST(PairingCode, TakesTheFirstFourBytesBigEndianModuloAMillionWithLeadingZeros) {
  struct Case {
    std::array<std::uint8_t, 4> first;
    std::string code;
  };
  // FF FF FF FF is 4294967295, which leaves 967295. 00 0F 42 40 is exactly 1000000, which leaves 0
  // and must still print six digits. Read in little-endian order, the first case would give 440512
  // instead of 000007.
  for (const Case& c : {Case{{0x00, 0x00, 0x00, 0x07}, "000007"}, Case{{0xFF, 0xFF, 0xFF, 0xFF}, "967295"},
                        Case{{0x00, 0x0F, 0x42, 0x40}, "000000"}}) {
    std::array<std::uint8_t, 32> value{};
    // The filler is not zero, so a version that reads past the fourth byte or from the far end
    // gives another code.
    value.fill(0xEE);
    std::copy(c.first.begin(), c.first.end(), value.begin());
    EXPECT_EQ(protocol::pairing_code_from_digest(value), c.code);
  }
}

} // namespace
} // namespace tessaline::wireless
