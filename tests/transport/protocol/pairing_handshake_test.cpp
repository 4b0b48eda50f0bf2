/*
 * Runs the receiver's side of the Bluetooth pairing handshake against a double that plays the
 * iPad. The calls have a fixed order: start() builds the request, accept_response() checks the
 * answer, confirm() is needed only in a first pairing, confirm_message() gives the tag to send,
 * and accept_ack() returns the result with its session. A first pairing also yields a trust
 * secret, which the resumption test feeds into later handshakes. The refusal tests change one
 * message from the double and compare the exact error text, which tells which check stopped it.
 */
#include "transport/protocol/pairing_handshake.hpp"

#include <gtest/gtest.h>

#include "tests/transport/protocol/ipad_pairing_double.hpp"

namespace tessaline::protocol {
namespace {

using crypto::Bytes;
using test::IpadPairingDouble;
using test::WireMessage;

// The two ids differ in each of their first four bytes, so a result that carries the receiver's
// own id in place of the iPad's fails its comparison.
const std::array<std::uint8_t, 16> receiver_id = {0x52, 0x45, 0x43, 0x56, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::array<std::uint8_t, 16> ipad_id = {0x49, 0x50, 0x41, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

WireMessage receiver_message(ControlKind kind, crypto::ByteView payload) {
  return {static_cast<std::uint8_t>(kind), Bytes(payload.begin(), payload.end())};
}

// The receiver's sealed Secure message and the iPad double's, each opened by the other side.
void expect_sealed_traffic_both_ways(SecureSession& session, IpadPairingDouble& ipad) {
  // More than one round is needed to show that the sequence numbers of both sides advance
  // together; a single frame would pass even if they stood still.
  for (int round = 0; round < 3; ++round) {
    const Bytes ping{static_cast<std::uint8_t>(round), 'p', 'i', 'n', 'g'};
    const auto sealed = seal_secure_frame(session.outgoing, static_cast<std::uint8_t>(ControlKind::Ping), ping);
    ASSERT_TRUE(sealed);
    const auto at_ipad = ipad.open(receiver_message(ControlKind::Secure, *sealed));
    ASSERT_TRUE(at_ipad) << at_ipad.error().message;
    EXPECT_EQ(at_ipad->kind, static_cast<std::uint8_t>(ControlKind::Ping));
    EXPECT_EQ(at_ipad->payload, ping);

    const Bytes pong{'p', 'o', 'n', 'g', static_cast<std::uint8_t>(round)};
    const auto from_ipad = ipad.seal(static_cast<std::uint8_t>(ControlKind::Pong), pong);
    ASSERT_TRUE(from_ipad);
    // The outer kind is Secure whatever is sent; the real kind, Pong here, travels inside the
    // sealed payload and appears only after opening.
    ASSERT_EQ(from_ipad->kind, static_cast<std::uint8_t>(ControlKind::Secure));
    const auto at_receiver = open_secure_frame(session.incoming, from_ipad->payload);
    ASSERT_TRUE(at_receiver) << at_receiver.error().text();
    EXPECT_EQ(*at_receiver, (InnerMessage{ControlKind::Pong, pong}));
  }
  // Each side seals with its own direction: the receiver cannot open its own frame as incoming traffic.
  const auto own = seal_secure_frame(session.outgoing, static_cast<std::uint8_t>(ControlKind::Ping), {}).value();
  SecureDirection incoming_copy = session.incoming;
  // Sealing has already moved next_sequence on, so one less is the number this frame was sealed
  // with. Without this step the frame could be refused for its number alone, and the test would
  // say nothing about the keys. The change is made on a copy, so the session's own incoming
  // direction stays as it was.
  incoming_copy.next_sequence = session.outgoing.next_sequence - 1;
  EXPECT_FALSE(open_secure_frame(incoming_copy, own));
}

// The double is kept with the result because it holds the other end of the session and the trust
// secret to compare with.
struct Paired {
  BluetoothPairingResult result;
  IpadPairingDouble ipad;
};

// A first pairing, run message by message as the Bluetooth session would.
Paired first_pairing(crypto::RandomSource& random) {
  // No stored peer is set, which makes this a first pairing. The checks in this function are
  // EXPECTs, since ASSERT returns without a value and cannot be used where one is returned.
  BluetoothPairingStart start;
  start.local_id = receiver_id;
  start.display_name = receiver_display_name("STUDIO-PC");
  auto handshake = BluetoothPairingHandshake::start(start, random).value();
  EXPECT_TRUE(handshake.first_pairing());

  IpadPairingDouble ipad({.peer_id = ipad_id, .display_name = "Studio iPad", .stored_secret = {}, .random_seed = 5});
  const auto response = ipad.answer_request(receiver_message(ControlKind::PairingRequest, handshake.request()));
  EXPECT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->kind, static_cast<std::uint8_t>(ControlKind::PairingResponse));
  EXPECT_EQ(ipad.receiver_name(), "STUDIO-PC");
  EXPECT_EQ(ipad.receiver_id(), receiver_id);

  const auto accepted = handshake.accept_response(response->payload);
  EXPECT_TRUE(accepted) << accepted.error().message;
  // Both screens show the same code before the user confirms.
  EXPECT_EQ(handshake.pairing_code(), ipad.pairing_code());
  EXPECT_EQ(handshake.pairing_code().size(), 6u);
  // The tag is held back until confirm() gets the id of this very attempt, so an approval meant
  // for another attempt does not count. Neither refused call ends the handshake: the right id is
  // still accepted afterwards.
  EXPECT_FALSE(handshake.confirm_message()) << "no confirm tag before the user confirms";
  EXPECT_FALSE(handshake.confirm("another attempt"));
  EXPECT_EQ(handshake.attempt_id().size(), 32u);
  EXPECT_TRUE(handshake.confirm(handshake.attempt_id()));

  const auto confirm = handshake.confirm_message().value();
  const auto ack = ipad.answer_confirm(receiver_message(ControlKind::PairingConfirm, confirm));
  EXPECT_TRUE(ack) << ack.error().message;
  auto result = handshake.accept_ack(ack->payload);
  EXPECT_TRUE(result) << result.error().message;
  return {std::move(*result), std::move(ipad)};
}

TEST(BluetoothHandshake, FirstPairingAgainstTheIpadDouble) {
  crypto::DeterministicRandomSource random(11);
  auto paired = first_pairing(random);
  EXPECT_TRUE(paired.result.first_pairing);
  EXPECT_EQ(paired.result.peer_id, ipad_id);
  EXPECT_EQ(paired.result.peer_name, "Studio iPad");
  // Both sides must end with the same secret, because a later resumption succeeds only if each
  // still holds it.
  EXPECT_EQ(paired.result.trust_secret, paired.ipad.trust_secret());
  EXPECT_EQ(paired.result.session.peer_id, ipad_id);
  expect_sealed_traffic_both_ways(paired.result.session, paired.ipad);
}

TEST(BluetoothHandshake, ResumptionWithTheStoredTrustSecretShowsNoCode) {
  crypto::DeterministicRandomSource random(12);
  const auto paired = first_pairing(random);
  const auto trust_secret = paired.result.trust_secret;

  // The fallback flag changes only what the request announces. With the stored secret on both
  // sides, the handshake runs the same way and needs no user step in either case.
  for (const bool fallback : {false, true}) {
    BluetoothPairingStart start;
    start.local_id = receiver_id;
    start.stored_peer = PairingTrust{ipad_id, trust_secret};
    start.pairing_fallback = fallback;
    start.display_name = receiver_display_name(std::nullopt);
    auto handshake = BluetoothPairingHandshake::start(start, random).value();
    EXPECT_FALSE(handshake.first_pairing());
    // Resume counts 1 and fallback 2 in the flags byte, so a resumption sends 1 without the
    // fallback and 3 with it.
    EXPECT_EQ(handshake.request()[5], fallback ? 3 : 1);

    // A new double in each pass stands for an iPad that kept the trust secret but nothing of the
    // earlier session.
    IpadPairingDouble ipad(
        {.peer_id = ipad_id, .display_name = "Studio iPad", .stored_secret = trust_secret, .random_seed = 6});
    const auto response = ipad.answer_request(receiver_message(ControlKind::PairingRequest, handshake.request()));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(ipad.receiver_name(), "Windows PC");
    ASSERT_TRUE(handshake.accept_response(response->payload));
    // No user step: the confirm tag is ready at once.
    const auto confirm = handshake.confirm_message();
    ASSERT_TRUE(confirm);
    const auto ack = ipad.answer_confirm(receiver_message(ControlKind::PairingConfirm, *confirm));
    ASSERT_TRUE(ack) << ack.error().message;
    auto result = handshake.accept_ack(ack->payload);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(result->first_pairing);
    expect_sealed_traffic_both_ways(result->session, ipad);
  }
}

// The tampering works on the encoded envelope, so its offsets are those of the wire layout: 5 for
// the flags, 6 for the identity, 22 for the public key, 54 for the nonce and 70 for the
// authentication.
struct Refusal {
  const char* what;
  std::function<void(Bytes&)> tamper; // changes the iPad's response
  std::string error;
};

TEST(BluetoothHandshake, ResponsesTheReceiverRefuses) {
  // The receiver and the double get the same made-up secret, so an untouched response would be
  // accepted and each refusal comes from its tampering.
  const std::array<std::uint8_t, 32> stored = {7, 7, 7};
  // Flags 2 already fail in the decoder, hence the longer text, while 0 and 3 decode well and are
  // refused for not matching the request. A changed nonce fails just like a wrong tag, which shows
  // that the tag depends on the nonce.
  const Refusal resumption_refusals[] = {
      {"envelope too short", [](Bytes& r) { r.resize(102); },
       "invalid Bluetooth pairing response: invalid Bluetooth pairing envelope length"},
      {"bad flags", [](Bytes& r) { r[5] = 2; },
       "invalid Bluetooth pairing response: invalid pairing message: invalid pairing message"},
      {"first-pairing answer to a resumption", [](Bytes& r) { r[5] = 0; },
       "iPad Bluetooth pairing mode did not match the Windows request"},
      {"fallback from the iPad", [](Bytes& r) { r[5] = 3; },
       "iPad Bluetooth pairing mode did not match the Windows request"},
      {"another identity", [](Bytes& r) { r[6] ^= 1; }, "trusted iPad identity changed; forget it and pair again"},
      {"wrong response tag", [](Bytes& r) { r[70] ^= 1; }, "secure Bluetooth link: authentication failed"},
      {"changed nonce", [](Bytes& r) { r[54] ^= 1; }, "secure Bluetooth link: authentication failed"},
  };
  // Everything is rebuilt from the same seeds for each row, so the rows differ in nothing but the
  // tampering.
  for (const auto& refusal : resumption_refusals) {
    crypto::DeterministicRandomSource random(21);
    BluetoothPairingStart start{receiver_id, PairingTrust{ipad_id, stored}, false, "PC"};
    auto handshake = BluetoothPairingHandshake::start(start, random).value();
    IpadPairingDouble ipad({.peer_id = ipad_id, .display_name = "iPad", .stored_secret = stored, .random_seed = 2});
    Bytes response = ipad.answer_request(receiver_message(ControlKind::PairingRequest, handshake.request()))->payload;
    refusal.tamper(response);
    const auto accepted = handshake.accept_response(response);
    ASSERT_FALSE(accepted) << refusal.what;
    EXPECT_EQ(accepted.error().message, refusal.error) << refusal.what;
    // A resumption has no user step, so after a bad response nothing but this refusal keeps the
    // confirm tag from being sent.
    EXPECT_FALSE(handshake.confirm_message()) << refusal.what;
  }

  // Offset 101 is the last of the 32 authentication bytes, so the first row passes only if the
  // receiver looks at all of them and not just at the start.
  const Refusal first_pairing_refusals[] = {
      {"authentication in a first pairing", [](Bytes& r) { r[101] = 1; },
       "new Bluetooth pairing response carried unexpected authentication"},
      {"resume answer to a first pairing", [](Bytes& r) { r[5] = 1; },
       "iPad Bluetooth pairing mode did not match the Windows request"},
      // The identity point: X25519 with it is all zeros, which would make the keys public.
      {"small-order public key",
       [](Bytes& r) {
         // Overwrites the key at offsets 22 to 53 with the number 1, which X25519 reads with the
         // lowest byte first.
         std::fill(r.begin() + 22, r.begin() + 54, 0);
         r[22] = 1;
       },
       "secure Bluetooth link: key derivation failed"},
  };
  for (const auto& refusal : first_pairing_refusals) {
    crypto::DeterministicRandomSource random(22);
    auto handshake = BluetoothPairingHandshake::start({receiver_id, std::nullopt, false, "PC"}, random).value();
    IpadPairingDouble ipad({.peer_id = ipad_id, .display_name = "iPad", .stored_secret = {}, .random_seed = 3});
    Bytes response = ipad.answer_request(receiver_message(ControlKind::PairingRequest, handshake.request()))->payload;
    refusal.tamper(response);
    const auto accepted = handshake.accept_response(response);
    ASSERT_FALSE(accepted) << refusal.what;
    EXPECT_EQ(accepted.error().message, refusal.error) << refusal.what;
  }
}

TEST(BluetoothHandshake, WrongAcknowledgementEndsTheAttempt) {
  // Covers a tag of the right length with one changed bit, one that lost its last byte and one
  // with a zero byte added. In the last two the remaining bytes are correct, so comparing only the
  // common part would wrongly accept them.
  for (const std::size_t length : {32u, 31u, 33u}) {
    crypto::DeterministicRandomSource random(31);
    auto handshake = BluetoothPairingHandshake::start({receiver_id, std::nullopt, false, "PC"}, random).value();
    IpadPairingDouble ipad({.peer_id = ipad_id, .display_name = "iPad", .stored_secret = {}, .random_seed = 4});
    const auto response = ipad.answer_request(receiver_message(ControlKind::PairingRequest, handshake.request()));
    ASSERT_TRUE(handshake.accept_response(response->payload));
    ASSERT_TRUE(handshake.confirm(handshake.attempt_id()));
    Bytes ack = ipad.answer_confirm(receiver_message(ControlKind::PairingConfirm, handshake.confirm_message().value()))
                    ->payload;
    ack.resize(length, 0);
    // The other two lengths are wrong by themselves; at 32 bytes the resize changes nothing, so a
    // bit has to be flipped.
    if (length == 32)
      ack[0] ^= 1;
    const auto result = handshake.accept_ack(ack);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "secure Bluetooth link: authentication failed");
    EXPECT_FALSE(handshake.accept_ack(ack));
  }
}

// A missing, empty or blank computer name becomes "Windows PC", while spaces around a real name
// stay. This happens before the envelope is encoded, so the encoder's own fallback, "Computer", is
// not reached for such names.
TEST(BluetoothHandshake, ReceiverDisplayName) {
  EXPECT_EQ(receiver_display_name("STUDIO-PC"), "STUDIO-PC");
  EXPECT_EQ(receiver_display_name(" STUDIO "), " STUDIO ");
  EXPECT_EQ(receiver_display_name("   "), "Windows PC");
  EXPECT_EQ(receiver_display_name(""), "Windows PC");
  EXPECT_EQ(receiver_display_name(std::nullopt), "Windows PC");
}

// Both handshakes draw from one source, so equal requests would mean that a start reused earlier
// bytes. The attempt ids must differ too, or an approval for one attempt would also confirm the
// other.
TEST(BluetoothHandshake, RequestsUseFreshRandomness) {
  crypto::DeterministicRandomSource random(41);
  const auto a = BluetoothPairingHandshake::start({receiver_id, std::nullopt, false, "PC"}, random).value();
  const auto b = BluetoothPairingHandshake::start({receiver_id, std::nullopt, false, "PC"}, random).value();
  EXPECT_NE(a.request(), b.request());
  EXPECT_NE(a.attempt_id(), b.attempt_id());
  // A first pairing never asks for the fallback, whatever the caller passes.
  auto c = BluetoothPairingHandshake::start({receiver_id, std::nullopt, true, "PC"}, random).value();
  // The fallback without resume would be sent as 2, a value that the envelope decoder refuses, so
  // the flag has to be dropped here.
  EXPECT_EQ(c.request()[5], 0);
}

} // namespace
} // namespace tessaline::protocol
