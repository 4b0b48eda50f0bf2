/*
 * Checks how the handshake messages are built and which of them the parser accepts. Most tests
 * follow one path: draw a state, build a ClientHello from it, let the iPad double answer, and
 * parse the answer against that same ClientHello and the record the receiver holds. The parser
 * needs the exact ClientHello because the ServerHello's signature covers it. A table of refused
 * answers and byte-by-byte flips then show that one wrong detail is enough for refusal. The
 * closing tests cover the nonce reveal and the trust MAC.
 */
#include "wireless/handshake_messages.hpp"

#include <gtest/gtest.h>

#include "support/crypto/ed25519.hpp"
#include "support/crypto/hmac.hpp"
#include "support/crypto/sha256.hpp"
#include "support/crypto/x25519.hpp"
#include "tests/wireless/handshake_test_support.hpp"

namespace tessaline::wireless {
namespace {

using test::filled;
using test::Handshake;
using test::ipad_id;
using test::stored_secret;

// The view borrows from state, so state has to outlive it.
ByteView prefix_of(const HandshakeState& state) { return state.transcript_prefix; }

// Expects the iPad's identity id. The test that checks a ClientHello from the iPad's side calls
// parse_server_hello directly, because it expects the receiver's id.
WirelessResult<PeerHello> parse(const HandshakeState& state, const Bytes& server_hello, const Bytes& client_hello,
                                const std::optional<TrustRecord>& trust) {
  return parse_server_hello(prefix_of(state), server_hello, client_hello, trust, ipad_id);
}

TEST(HandshakeState, DrawsTheSecretThenTheNonceAndEndsThePrefixWithAZeroByte) {
  Handshake h;
  const auto state = h.new_state();
  EXPECT_EQ(state.transcript_prefix,
            Bytes({'_', 't', 'e', 's', 's', 'a', 'l', 'i', 'n', 'e', '.', '_', 'u', 'd', 'p', 0}));
  // A second generator with the same seed repeats the draws. The order and sizes matter: 32 bytes
  // for the secret, then 16 for the nonce. Drawing the nonce first would change both values.
  crypto::DeterministicRandomSource replay(7);
  const auto secret = crypto::random_array<32>(replay).value();
  const auto nonce = crypto::random_array<16>(replay).value();
  EXPECT_EQ(state.ephemeral_secret, secret);
  EXPECT_EQ(state.nonce, nonce);
}

class BrokenRandom final : public crypto::RandomSource {
public:
  Result<void> fill(std::span<std::uint8_t>) override { return fail("system random generator failed"); }
};

TEST(HandshakeState, AFailingGeneratorIsARandomError) {
  Handshake h;
  BrokenRandom broken;
  // The source's own message is kept after the wireless prefix, so the cause of the failure can
  // still be read from the error.
  const auto state = new_handshake_state(h.identity, crypto::as_bytes("ctx"), broken);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().text(), "wireless randomness unavailable: system random generator failed");
}

TEST(ClientHello, LaysOutItsFieldsAndSignsThePrefixedMessage) {
  struct Case {
    bool trusted;
    bool hello_flag;
    std::size_t size;
    std::uint8_t flags;
  };
  // Bit 0 of the flags says trusted and bit 1 carries hello_flag, so both together give 3. Without
  // a record hello_flag is dropped and the flags stay 0. A record also adds a 32-byte MAC: 182 +
  // 32 = 214.
  for (const Case& c :
       {Case{false, false, 182, 0}, Case{false, true, 182, 0}, Case{true, false, 214, 1}, Case{true, true, 214, 3}}) {
    Handshake h;
    const auto state = h.new_state();
    const std::optional<TrustRecord> trust = c.trusted ? std::optional(h.pinned_record()) : std::nullopt;
    const Bytes hello = build_client_hello(state, trust, c.hello_flag);
    ASSERT_EQ(hello.size(), c.size);
    // The layout is magic at 0, type at 4, flags at 5, identity id at 6, ephemeral key at 22,
    // commitment at 54, signing key at 86 and a 64-byte signature at 118, which ends at 182.
    // Moving one field shifts those after it and the offsets used in other tests.
    EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 5), (Bytes{'T', 'S', 'W', '1', 1}));
    EXPECT_EQ(hello[5], c.flags);
    EXPECT_EQ(ByteView(hello).subspan(6, 16)[0], 0xA1);
    const auto ephemeral_public = crypto::x25519_public_key(state.ephemeral_secret).value();
    EXPECT_TRUE(std::equal(ephemeral_public.begin(), ephemeral_public.end(), hello.begin() + 22));
    // The hello carries the hash of the nonce, not the nonce itself. The later reveal is checked
    // against this hash, which ties the receiver to its nonce before it sees the iPad's answer.
    const auto commitment = crypto::sha256(state.nonce);
    EXPECT_TRUE(std::equal(commitment.begin(), commitment.end(), hello.begin() + 54));
    EXPECT_TRUE(std::equal(h.identity.public_key().begin(), h.identity.public_key().end(), hello.begin() + 86));
    // The iPad, working from the document, accepts it.
    EXPECT_TRUE(h.ipad.check_client_hello(hello, c.trusted ? std::optional(stored_secret) : std::nullopt))
        << "flags " << int(c.flags);
  }
}

TEST(ServerHello, AnUntrustedAnswerOfExactlyOneHundredSixtySixBytesIsAccepted) {
  Handshake h;
  const auto state = h.new_state();
  const Bytes client_hello = build_client_hello(state, std::nullopt, false);
  const Bytes server_hello = h.ipad.server_hello(client_hello, std::nullopt);
  // The signed body takes 102 bytes, with the signing key in its last 32, and the signature takes
  // 64: 102 + 64 = 166.
  ASSERT_EQ(server_hello.size(), 166u);
  const auto peer = parse(state, server_hello, client_hello, std::nullopt);
  ASSERT_TRUE(peer);
  // Without a record the result is a pairing, and the signing key is the one the message itself
  // carries.
  EXPECT_EQ(peer->trust_mode, trust_mode_pairing);
  EXPECT_EQ(peer->identity_id, ipad_id);
  EXPECT_EQ(peer->signing_key, h.ipad.signing_key());
  EXPECT_EQ(peer->ephemeral_public, h.ipad.ephemeral_public());
}

TEST(ServerHello, ATrustedAnswerCarriesTheRecordsModeAndSecret) {
  for (std::uint8_t mode : {trust_mode_unpinned, trust_mode_pinned}) {
    Handshake h;
    const auto state = h.new_state();
    const TrustRecord record(mode, h.ipad.signing_key(), stored_secret);
    const Bytes client_hello = build_client_hello(state, record, true);
    const Bytes server_hello = h.ipad.server_hello(client_hello, stored_secret);
    // The trusted form is the 166 bytes of the untrusted one plus a 32-byte MAC.
    ASSERT_EQ(server_hello.size(), 198u);
    const auto peer = parse(state, server_hello, client_hello, record);
    ASSERT_TRUE(peer) << int(mode);
    // The iPad double is not told the mode, so the parser has to take it from the receiver's
    // record.
    EXPECT_EQ(peer->trust_mode, mode);
    EXPECT_EQ(peer->record_secret, stored_secret);
    EXPECT_EQ(peer->record_key, h.ipad.signing_key());
  }
}

// One way an answer can be wrong. The name doubles as the test name, so it has to be unique and
// made of letters, digits or underscores.
struct RefusedCase {
  std::string name;
  // Decides whether the ClientHello is built with the pinned record. The answer function may still
  // change or drop that record before parsing.
  bool trusted_client;
  // Makes the ServerHello (and may change the record the receiver holds).
  Bytes (*answer)(Handshake& h, const Bytes& client_hello, std::optional<TrustRecord>& record);
  // GoogleTest finds this by argument-dependent lookup and prints the name where it would
  // otherwise dump the raw bytes of the struct.
  friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedServerHello : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedServerHello, IsAnInvalidHandshake) {
  Handshake h;
  const auto state = h.new_state();
  std::optional<TrustRecord> record;
  if (GetParam().trusted_client)
    record = h.pinned_record();
  const Bytes client_hello = build_client_hello(state, record, false);
  // This runs between building the ClientHello and parsing, so a change to the record affects what
  // the receiver checks but not what it sent.
  const Bytes server_hello = GetParam().answer(h, client_hello, record);
  const auto peer = parse(state, server_hello, client_hello, record);
  ASSERT_FALSE(peer);
  // The refusals share one text, so a case shows that an answer is refused but not by which check.
  // A new case should therefore keep everything else in its message valid.
  EXPECT_EQ(peer.error().text(), "invalid wireless handshake");
}

// The MAC is added whenever bit 0 is set, so the length agrees with the flags: flags 2 gives 166
// bytes and flags 3 gives 198. The refusal then comes from the flags and not from the size.
Bytes flags_answer(Handshake& h, const Bytes& client_hello, std::uint8_t flags) {
  return h.ipad.server_hello_with(client_hello, flags, (flags & 1) ? std::optional(stored_secret) : std::nullopt);
}

// The lambdas capture nothing, so they convert to the plain function pointer in RefusedCase. One
// that needs outside data would not compile here.
INSTANTIATE_TEST_SUITE_P(
    Handshake, RefusedServerHello,
    testing::Values(
        RefusedCase{"OneHundredSixtyFiveBytes", false,
                    [](Handshake& h, const Bytes& ch, auto&) {
                      // The size is exact: 165 bytes are refused here and 167 in the next case.
                      const Bytes sh = h.ipad.server_hello(ch, std::nullopt);
                      return Bytes(sh.begin(), sh.end() - 1);
                    }},
        RefusedCase{
            "OneHundredSixtySevenBytes", false,
            [](Handshake& h, const Bytes& ch, auto&) { return h.ipad.server_hello_with(ch, 0, std::nullopt, 1); }},
        RefusedCase{"TrustedWithoutItsMac", true,
                    [](Handshake& h, const Bytes& ch, auto&) {
                      Bytes sh = h.ipad.server_hello(ch, stored_secret);
                      // Cuts off the 32-byte MAC while the flags still announce a trusted answer.
                      sh.resize(166);
                      return sh;
                    }},
        RefusedCase{"FlagsTwo", false, [](Handshake& h, const Bytes& ch, auto&) { return flags_answer(h, ch, 2); }},
        RefusedCase{"FlagsThree", true, [](Handshake& h, const Bytes& ch, auto&) { return flags_answer(h, ch, 3); }},
        RefusedCase{"UntrustedAnswerToATrustedHello", true,
                    [](Handshake& h, const Bytes& ch, auto&) { return flags_answer(h, ch, 0); }},
        RefusedCase{"TrustedAnswerToAnUntrustedHello", false,
                    [](Handshake& h, const Bytes& ch, std::optional<TrustRecord>& record) {
                      record = h.pinned_record(); // even a receiver that knows the iPad
                      return flags_answer(h, ch, 1);
                    }},
        RefusedCase{"TypeOne", false,
                    [](Handshake& h, const Bytes& ch, auto&) {
                      Bytes body = h.ipad.server_hello(ch, std::nullopt);
                      // Keeps the 102 unsigned bytes, changes the type and signs again, so the
                      // signature matches the altered body and the type is what is wrong.
                      body.resize(102);
                      body[4] = 1;
                      return h.ipad.sign_server_hello(ch, body, std::nullopt);
                    }},
        RefusedCase{"BadMagic", false,
                    [](Handshake& h, const Bytes& ch, auto&) {
                      Bytes body = h.ipad.server_hello(ch, std::nullopt);
                      body.resize(102);
                      body[3] = '2';
                      return h.ipad.sign_server_hello(ch, body, std::nullopt);
                    }},
        RefusedCase{"TrustedWithoutARecord", true,
                    [](Handshake& h, const Bytes& ch, std::optional<TrustRecord>& record) {
                      // The ClientHello was already built as trusted, so this is a receiver that
                      // no longer holds the record when the trusted answer arrives.
                      record.reset();
                      return h.ipad.server_hello(ch, stored_secret);
                    }},
        RefusedCase{"TrustedUnderAnotherIdentityId", true,
                    [](Handshake&, const Bytes& ch, auto&) {
                      auto options = test::ipad_options();
                      // The signer and the secret stay the same; the id differs from the one the
                      // parser is told to expect.
                      options.identity_id = filled<16>(0xB3);
                      return test::IpadHandshakeDouble(options).server_hello(ch, stored_secret);
                    }},
        RefusedCase{"PinnedKeyOfAnotherSigner", true,
                    [](Handshake&, const Bytes& ch, auto&) {
                      // A valid signature and a valid MAC, but not by the key pairing pinned.
                      return test::IpadHandshakeDouble(test::ipad_options(0x02)).server_hello(ch, stored_secret);
                    }},
        RefusedCase{"RecordOfModeTwo", true,
                    [](Handshake& h, const Bytes& ch, std::optional<TrustRecord>& record) {
                      // The message is the same as in an accepted exchange; the receiver's own
                      // record is what the parser has to reject.
                      record->mode = 2;
                      return h.ipad.server_hello(ch, stored_secret);
                    }},
        RefusedCase{"MacUnderAnotherSecret", true,
                    [](Handshake& h, const Bytes& ch, auto&) { return h.ipad.server_hello(ch, filled<32>(0x5F)); }},
        RefusedCase{"SignedOverAnotherContext", false,
                    [](Handshake&, const Bytes& ch, auto&) {
                      auto options = test::ipad_options();
                      // The context is signed but not sent, so the message has the right size and
                      // fields, and the difference shows up in the signature check.
                      options.context = "_tessaline-lab._udp";
                      return test::IpadHandshakeDouble(options).server_hello(ch, std::nullopt);
                    }},
        RefusedCase{"SmallOrderKeyWithTheIdentitySignature", false,
                    [](Handshake& h, const Bytes& ch, auto&) {
                      // Key = identity point, R = identity, S = 0 "verifies" any message under a lax check.
                      Bytes sh = h.ipad.server_hello(ch, std::nullopt);
                      // Clears the key at 70, R at 102 and S at 134; the two ones below then make
                      // key and R the encoding of the identity point. The equation S*B = R + h*A
                      // becomes identity = identity + h*identity, which holds for any hash h and
                      // so for any message.
                      std::fill(sh.begin() + 70, sh.end(), 0);
                      sh[70] = 1;
                      sh[102] = 1;
                      return sh;
                    }},
        RefusedCase{"SignatureScalarNotCanonical", false,
                    [](Handshake& h, const Bytes& ch, auto&) {
                      // S + L verifies under a check that does not reduce-compare S.
                      Bytes sh = h.ipad.server_hello(ch, std::nullopt);
                      const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
                      // Both numbers are little-endian, so the addition runs upwards from the
                      // lowest byte. For example 0xF0 + 0xED = 0x1DD stores 0xDD and carries 1. A
                      // canonical S is below L, so the sum stays under 2^254 and no carry is left
                      // after the last byte.
                      unsigned carry = 0;
                      for (std::size_t i = 0; i < 32; ++i) {
                        const unsigned sum = sh[134 + i] + order[i] + carry;
                        sh[134 + i] = static_cast<std::uint8_t>(sum);
                        carry = sum >> 8;
                      }
                      return sh;
                    }}),
    [](const auto& info) { return info.param.name; });

TEST(ServerHello, AnyFlippedByteOfTheSignedPartOrTheMacIsRefused) {
  Handshake h;
  const auto state = h.new_state();
  const TrustRecord record = h.pinned_record();
  const Bytes client_hello = build_client_hello(state, record, false);
  const Bytes server_hello = h.ipad.server_hello(client_hello, stored_secret);
  // The untouched answer has to pass first, or the refusals below would prove nothing about the
  // flips.
  ASSERT_TRUE(parse(state, server_hello, client_hello, record));
  for (std::size_t offset = 0; offset < server_hello.size(); ++offset) {
    Bytes flipped = server_hello;
    flipped[offset] ^= 0x01;
    EXPECT_FALSE(parse(state, flipped, client_hello, record)) << "byte " << offset;
  }
  // The signature covers the ClientHello it answers, too.
  for (std::size_t offset : {0u, 6u, 30u, 60u, 100u, 130u, 190u}) {
    // The sampled offsets hit the magic, identity id, ephemeral key, commitment, signing key,
    // signature and MAC in turn. Offset 190 exists because the trusted hello is 214 bytes long.
    Bytes other_client = client_hello;
    other_client[offset] ^= 0x01;
    EXPECT_FALSE(parse(state, server_hello, other_client, record)) << "ClientHello byte " << offset;
  }
}

TEST(ServerHello, TheAnsweredClientHelloMustHaveValidFlags) {
  Handshake h;
  const auto state = h.new_state();
  Bytes client_hello = build_client_hello(state, std::nullopt, false);
  // The flag is set before the iPad answers, so the ServerHello's signature covers the altered
  // hello and the refusal has to come from the flags: bit 1 is not valid without bit 0.
  client_hello[5] = 2;
  const Bytes server_hello = h.ipad.server_hello(client_hello, std::nullopt);
  EXPECT_FALSE(parse(state, server_hello, client_hello, std::nullopt));
}

TEST(ClientHelloCheck, TheIpadsViewChecksAClientHelloWhenNoneIsAnswered) {
  Handshake h;
  const auto state = h.new_state();
  // The roles are swapped here: the iPad is the one checking, so the pinned key is the receiver's.
  const TrustRecord receiver_record(trust_mode_pinned, h.identity.public_key(), stored_secret);
  const Bytes trusted = build_client_hello(state, receiver_record, true);
  // An empty answered hello tells the parser that the message is itself a ClientHello. The same
  // length, flag, signature and MAC rules then apply to the receiver's message.
  const auto peer = parse_server_hello(prefix_of(state), trusted, {}, receiver_record, test::receiver_id);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->identity_id, test::receiver_id);
  EXPECT_EQ(peer->signing_key, h.identity.public_key());

  for (std::size_t offset = 0; offset < trusted.size(); ++offset) {
    Bytes flipped = trusted;
    flipped[offset] ^= 0x80;
    EXPECT_FALSE(parse_server_hello(prefix_of(state), flipped, {}, receiver_record, test::receiver_id))
        << "byte " << offset;
  }

  Bytes flags_two = build_client_hello(state, std::nullopt, false);
  flags_two[5] = 2;
  EXPECT_FALSE(parse_server_hello(prefix_of(state), flags_two, {}, std::nullopt, test::receiver_id));
  const Bytes server_hello = h.ipad.server_hello(trusted, stored_secret);
  // With no ClientHello given, a ServerHello is not accepted in its place.
  EXPECT_FALSE(parse_server_hello(prefix_of(state), server_hello, {}, receiver_record, test::receiver_id));
}

TEST(NonceReveal, IsTheMagicTypeThreeAndTheNonce) {
  Handshake h;
  const auto state = h.new_state();
  const auto reveal = build_nonce_reveal(state);
  // Four bytes of magic, one of type and 16 of nonce make 21 bytes. The derivation refuses a
  // reveal that is one byte shorter or longer.
  EXPECT_EQ(Bytes(reveal.begin(), reveal.begin() + 5), (Bytes{'T', 'S', 'W', '1', 3}));
  EXPECT_TRUE(std::equal(state.nonce.begin(), state.nonce.end(), reveal.begin() + 5));
}

TEST(TrustMac, MatchesOnlyTheExactThirtyTwoByteTag) {
  const Bytes data = {1, 2, 3};
  // The data is passed as a list of views, and the tag computed over the plain bytes has to match
  // it.
  const ByteView parts[] = {ByteView(data)};
  const auto tag = crypto::hmac_sha256(stored_secret, data);
  EXPECT_TRUE(verify_trust_mac(stored_secret, parts, tag));
  // A correct but shortened tag must fail, so the length is checked as well as the bytes;
  // otherwise a prefix would be enough.
  EXPECT_FALSE(verify_trust_mac(stored_secret, parts, ByteView(tag).first(31)));
  Bytes longer(tag.begin(), tag.end());
  longer.push_back(0);
  EXPECT_FALSE(verify_trust_mac(stored_secret, parts, longer));
  Bytes wrong(tag.begin(), tag.end());
  // Changes the last byte, so a comparison that stops early would wrongly accept this tag.
  wrong[31] ^= 1;
  EXPECT_FALSE(verify_trust_mac(stored_secret, parts, wrong));
}

} // namespace
} // namespace tessaline::wireless
