/*
 * Seals messages with one end of a link and opens them with the other, checking the frame layout,
 * the error for each kind of bad frame and the state left behind. A frame is an 8-byte
 * little-endian sequence number in the clear, then the encrypted kind byte and payload, then a
 * 16-byte tag. Both ends count frames separately and must agree, so frames open strictly in the
 * order they were sealed. A refused call must leave the direction's state as it was, or the next
 * genuine frame would fail.
 */
#include "transport/protocol/secure_frame.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/crypto/chacha20_poly1305.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::protocol {
namespace {

using crypto::Bytes;

// The step of 7 gives 64 different byte values, so swapping the two 32-byte halves, or shifting
// the split, would show up in a comparison.
std::array<std::uint8_t, 64> sample_session_keys() {
  std::array<std::uint8_t, 64> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return keys;
}

// The receiver's outgoing direction and the iPad's matching incoming one, as the iPad would set it up.
struct Link {
  // Declaration order matters: the copy below is taken from the finished session while its
  // sequence is still 0. From then on the two directions count independently.
  SecureSession session = make_secure_session(sample_session_keys(), std::array<std::uint8_t, 16>{});
  SecureDirection ipad_incoming = session.outgoing;
};

// Used to show that a refused call changed neither the key, the counter nor the nonce prefix.
bool same_state(const SecureDirection& a, const SecureDirection& b) {
  return a.key == b.key && a.next_sequence == b.next_sequence && a.nonce_prefix == b.nonce_prefix;
}

TEST(SecureSessionSetup, SplitsTheSessionKeysAndPrefixesByDirection) {
  const auto keys = sample_session_keys();
  std::array<std::uint8_t, 16> peer{};
  peer[0] = 9;
  const SecureSession session = make_secure_session(keys, peer);
  // The first 32 bytes are the key for sending from Windows to the iPad, the last 32 the key for
  // receiving.
  EXPECT_TRUE(std::equal(keys.begin(), keys.begin() + 32, session.outgoing.key.begin()));
  EXPECT_TRUE(std::equal(keys.begin() + 32, keys.end(), session.incoming.key.begin()));
  EXPECT_EQ(session.outgoing.nonce_prefix, windows_to_ipad_nonce_prefix);
  EXPECT_EQ(session.incoming.nonce_prefix, ipad_to_windows_nonce_prefix);
  EXPECT_EQ(session.outgoing.next_sequence, 0u);
  EXPECT_EQ(session.incoming.next_sequence, 0u);
  EXPECT_EQ(session.peer_id, peer);
}

TEST(SecureFrame, SealLayoutAndSequenceNumbers) {
  Link link;
  const Bytes payload(9, 0xab);
  const auto first = seal_secure_frame(link.session.outgoing, 4, payload);
  ASSERT_TRUE(first);
  // 8 bytes of sequence number, 1 of kind, 9 of payload and 16 of tag make 34.
  EXPECT_EQ(first->size(), 34u);
  EXPECT_EQ(Bytes(first->begin(), first->begin() + 8), Bytes(8, 0x00));
  const auto second = seal_secure_frame(link.session.outgoing, 4, payload);
  ASSERT_TRUE(second);
  EXPECT_EQ(Bytes(second->begin(), second->begin() + 8), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(link.session.outgoing.next_sequence, 2u);
  // Same message, new nonce: the ciphertexts differ.
  EXPECT_NE(Bytes(first->begin() + 8, first->end()), Bytes(second->begin() + 8, second->end()));

  // The number 4 given to the sealer comes back as ControlKind::Ping.
  const auto opened = open_secure_frame(link.ipad_incoming, *first);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (InnerMessage{ControlKind::Ping, payload}));
  EXPECT_EQ(open_secure_frame(link.ipad_incoming, *second).value().payload, payload);
}

TEST(SecureFrame, ShortestFramesAndTruncation) {
  Link link;
  const auto empty = seal_secure_frame(link.session.outgoing, 5, {});
  ASSERT_TRUE(empty);
  // With no payload, 8 + 1 + 16 bytes remain, the shortest frame that can hold a message. One byte
  // less is refused as truncated.
  ASSERT_EQ(empty->size(), 25u);
  EXPECT_EQ(open_secure_frame(link.ipad_incoming, crypto::ByteView(*empty).first(24)).error().text(),
            "truncated secure frame");
  EXPECT_EQ(link.ipad_incoming.next_sequence, 0u);
  // The truncated attempt did not use up number 0, so the whole frame still opens.
  EXPECT_EQ(open_secure_frame(link.ipad_incoming, *empty).value(), (InnerMessage{ControlKind::Pong, {}}));
}

TEST(SecureFrame, ReplayedFrameIsAnUnexpectedSequence) {
  Link link;
  const auto frame = seal_secure_frame(link.session.outgoing, 2, Bytes{1, 2, 3}).value();
  ASSERT_TRUE(open_secure_frame(link.ipad_incoming, frame));
  // The first opening moved the expected number to 1, so the same frame, still carrying 0, no
  // longer fits.
  const auto again = open_secure_frame(link.ipad_incoming, frame);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), SecureChannelError::unexpected_sequence(1, 0));
  EXPECT_EQ(again.error().text(), "unexpected sequence: expected 1, got 0");
  EXPECT_EQ(fmt::format("{}", again.error()), "unexpected sequence: expected 1, got 0");
  EXPECT_EQ(link.ipad_incoming.next_sequence, 1u);
}

TEST(SecureFrame, SkippedFrameIsRefusedWithoutDecrypting) {
  Link link;
  (void)seal_secure_frame(link.session.outgoing, 2, {});
  // The discarded frame used up number 0, so this one carries 1 while the opener still waits for
  // 0. Its key and tag are good, so the number alone causes the refusal.
  const auto second = seal_secure_frame(link.session.outgoing, 2, {}).value();
  EXPECT_EQ(open_secure_frame(link.ipad_incoming, second).error().text(), "unexpected sequence: expected 0, got 1");
}

TEST(SecureFrame, AnyFlippedBitFailsAndLeavesTheStateForTheGenuineFrame) {
  Link link;
  const auto frame = seal_secure_frame(link.session.outgoing, 3, Bytes{'{', '}'}).value();
  for (std::size_t byte = 0; byte < frame.size(); ++byte) {
    // Steps of 7 try the lowest and the highest bit of each byte. The frame has 8 + 1 + 2 + 16 =
    // 27 bytes, which gives 54 forgeries.
    for (int bit = 0; bit < 8; bit += 7) {
      Bytes forged = frame;
      forged[byte] ^= static_cast<std::uint8_t>(1 << bit);
      const SecureDirection before = link.ipad_incoming;
      const auto opened = open_secure_frame(link.ipad_incoming, forged);
      ASSERT_FALSE(opened) << byte;
      // The first 8 bytes are the sequence number, compared before the tag is checked. A change
      // further on leaves the number right and fails at the tag.
      const auto expected_kind =
          byte < 8 ? SecureChannelErrorKind::UnexpectedSequence : SecureChannelErrorKind::AuthenticationFailed;
      EXPECT_EQ(opened.error().kind, expected_kind) << byte;
      EXPECT_TRUE(same_state(before, link.ipad_incoming)) << byte;
    }
  }
  // After all those refusals the opener still expects number 0, so the untouched frame opens.
  EXPECT_EQ(open_secure_frame(link.ipad_incoming, frame).value().kind, ControlKind::DeviceInfo);
}

TEST(SecureFrame, WrongNoncePrefixDoesNotOpen) {
  Link link;
  SecureDirection other_prefix = link.ipad_incoming;
  // Key and sequence still match, so the nonce is the one thing that differs. The prefix forms its
  // first four bytes.
  other_prefix.nonce_prefix = ipad_to_windows_nonce_prefix;
  const auto frame = seal_secure_frame(link.session.outgoing, 4, Bytes{1}).value();
  EXPECT_EQ(open_secure_frame(other_prefix, frame).error().text(), "authentication failed");
}

TEST(SecureFrame, NestedSecureFramesAreRefusedBothWays) {
  Link link;
  const SecureDirection before = link.session.outgoing;
  // Kind 12 is the secure frame itself. The sealer refuses it before using up a number; the
  // opening side is covered by the plaintext {12, 4} in the table of inner kinds below.
  EXPECT_EQ(seal_secure_frame(link.session.outgoing, 12, Bytes{1}).error().text(), "nested secure frame");
  EXPECT_TRUE(same_state(before, link.session.outgoing));
}

// Seals any plaintext the way a peer would, so the opener can be shown inner kinds the sealer never makes.
Bytes seal_raw(const SecureDirection& direction, std::uint64_t sequence, const Bytes& plaintext) {
  // The sequence is passed in and the direction is const, so sealing here does not advance a
  // counter. The layout must match the real sealer byte for byte, or each case would end in an
  // authentication failure instead of the error it is after.
  std::array<std::uint8_t, 8> counter{};
  for (int i = 0; i < 8; ++i)
    counter[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
  // Nonce: the 4-byte direction prefix, then the 8-byte counter.
  std::array<std::uint8_t, 12> nonce{};
  std::copy(direction.nonce_prefix.begin(), direction.nonce_prefix.end(), nonce.begin());
  std::copy(counter.begin(), counter.end(), nonce.begin() + 4);
  // Associated data: the label in the first 25 bytes, then the same counter, 33 in all. This ties
  // the clear sequence number to the tag.
  std::array<std::uint8_t, 33> associated_data{};
  std::copy(secure_frame_label.begin(), secure_frame_label.end(), associated_data.begin());
  std::copy(counter.begin(), counter.end(), associated_data.begin() + 25);
  const Bytes sealed = crypto::chacha20_poly1305_seal(direction.key, nonce, associated_data, plaintext).value();
  Bytes frame(8 + sealed.size());
  std::copy(counter.begin(), counter.end(), frame.begin());
  std::copy(sealed.begin(), sealed.end(), frame.begin() + 8);
  return frame;
}

TEST(SecureFrame, InnerKindsOutsideTheControlKindsAreRefusedOnOpening) {
  // Kinds 1 to 15 are known and 12 among them is refused as nested, so the cases sit on the edges:
  // 0, 11, 12, 13, 15 and 16. An empty plaintext has no kind byte and makes a 24-byte frame, too
  // short to open.
  const struct {
    Bytes plaintext;
    const char* error; // nullptr: opens
  } cases[] = {{{0}, "unknown inner frame type"},
               {{16, 1}, "unknown inner frame type"},
               {{255}, "unknown inner frame type"},
               {{12, 4}, "nested secure frame"},
               {{}, "truncated secure frame"},
               {{1, 9}, nullptr},
               {{11}, nullptr},
               {{13}, nullptr},
               {{15, 1, 2}, nullptr}};
  for (const auto& c : cases) {
    Link link;
    // Encryption is symmetric, so the opener's own direction supplies the right key and prefix.
    const Bytes frame = seal_raw(link.ipad_incoming, 0, c.plaintext);
    const auto opened = open_secure_frame(link.ipad_incoming, frame);
    if (c.error) {
      ASSERT_FALSE(opened) << c.error;
      EXPECT_EQ(opened.error().text(), c.error);
      // Even a frame that decrypts correctly does not advance the counter if its inner kind is
      // refused.
      EXPECT_EQ(link.ipad_incoming.next_sequence, 0u);
    } else {
      ASSERT_TRUE(opened) << int(c.plaintext[0]);
      EXPECT_EQ(static_cast<int>(opened->kind), c.plaintext[0]);
      EXPECT_EQ(opened->payload, Bytes(c.plaintext.begin() + 1, c.plaintext.end()));
      EXPECT_EQ(link.ipad_incoming.next_sequence, 1u);
    }
  }
}

TEST(SecureFrame, SequenceExhaustedAtTheLastNumber) {
  Link link;
  constexpr auto last = std::numeric_limits<std::uint64_t>::max();
  // The last 64-bit number is never used for a frame: counting past it would wrap to 0 and repeat
  // nonces under the same key.
  link.session.outgoing.next_sequence = last;
  const auto sealed = seal_secure_frame(link.session.outgoing, 4, {});
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().text(), "secure frame sequence exhausted");
  EXPECT_EQ(link.session.outgoing.next_sequence, last);

  // The opener takes the number before the last, then refuses a genuine frame at the last one.
  link.session.outgoing.next_sequence = last - 1;
  link.ipad_incoming.next_sequence = last - 1;
  const auto before_last = seal_secure_frame(link.session.outgoing, 4, {}).value();
  ASSERT_TRUE(open_secure_frame(link.ipad_incoming, before_last));
  EXPECT_EQ(link.ipad_incoming.next_sequence, last);
  // The real sealer refuses this number, so the frame is built by hand. It is properly sealed,
  // which leaves the sequence number as the reason for the refusal.
  const auto at_last = open_secure_frame(link.ipad_incoming, seal_raw(link.ipad_incoming, last, {4}));
  ASSERT_FALSE(at_last);
  EXPECT_EQ(at_last.error().text(), "secure frame sequence exhausted");
  EXPECT_EQ(link.ipad_incoming.next_sequence, last);
}

TEST(SecureChannelError, TextsAndCodes) {
  // The numeric codes are fixed here along with the texts, so reordering the enum fails the test.
  // Code 5 is checked after the loop because its text carries two numbers.
  const struct {
    SecureChannelErrorKind kind;
    int code;
    const char* text;
  } cases[] = {
      {SecureChannelErrorKind::InvalidPairingMessage, 0, "invalid pairing message"},
      {SecureChannelErrorKind::PairingModeMismatch, 1, "pairing mode mismatch"},
      {SecureChannelErrorKind::KeyDerivationFailed, 2, "key derivation failed"},
      {SecureChannelErrorKind::AuthenticationFailed, 3, "authentication failed"},
      {SecureChannelErrorKind::TruncatedSecureFrame, 4, "truncated secure frame"},
      {SecureChannelErrorKind::UnknownInnerFrameType, 6, "unknown inner frame type"},
      {SecureChannelErrorKind::NestedSecureFrame, 7, "nested secure frame"},
      {SecureChannelErrorKind::SequenceExhausted, 8, "secure frame sequence exhausted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.kind), c.code);
    EXPECT_EQ(SecureChannelError{c.kind}.text(), c.text);
    EXPECT_EQ(SecureChannelError{c.kind}.to_error().message, c.text);
  }
  EXPECT_EQ(static_cast<int>(SecureChannelErrorKind::UnexpectedSequence), 5);
  // The largest 64-bit value must print in full as an unsigned number.
  EXPECT_EQ(SecureChannelError::unexpected_sequence(18446744073709551615u, 3).text(),
            "unexpected sequence: expected 18446744073709551615, got 3");
}

} // namespace
} // namespace tessaline::protocol
