/*
 * Drives the receiver's side of Bluetooth pairing against a double that plays the iPad, from the
 * first request to an authenticated session or an error. start() hands back a result that stays
 * empty until the attempt ends, and in between each test feeds in responses, control frames, user
 * actions or clock time. Outcomes are read from the fixture's shared state: the values written to
 * the control characteristic, the events shown to the user, and the trust store with its write
 * count. take_events() empties what it returns, so each check sees just the events since the
 * previous one. The clock is moved by hand, and run_ready() has to follow for due timers to take
 * effect.
 */
#include "transport/ble/session_authenticator.hpp"

#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/transport/ble/authentication_rig.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::AuthenticationRig;
using testing::error_text;
using testing::run_ready;
using transport::TransportEvent;
using Action = BluetoothPairingAction;

// Compares whole lines, so the expected text has to include the level and the tag, as in "info
// [pairing] ...".
bool contains(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(AuthenticationRig, ANewPairingShowsTheIPadsCodeAndStoresThePeerOnceConfirmed) {
  tessaline::testing::LogCapture log;
  auto ipad = new_ipad();
  auto result = start();
  ipad_answers_request(ipad);
  EXPECT_EQ(ipad.receiver_id(), receiver_id);
  EXPECT_EQ(ipad.receiver_name(), "STUDIO-PC");

  // The state change has to come before the prompt. The size is asserted first because shown[1] is
  // read below.
  auto shown = take_events();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (TransportEvent{TransportEvent::State{transport::LinkState::Pairing, "Studio iPad"}}));
  // Points into shown, so it stays usable after later take_events() calls, which return vectors of
  // their own.
  const auto* prompt = std::get_if<TransportEvent::PairingPrompt>(&shown[1].variant);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->name, "Studio iPad");
  EXPECT_EQ(prompt->code, ipad.pairing_code());
  // The code has six characters and the attempt id 32. The 120 seconds announced here are the same
  // limit that ExpiresAtExactlyTwoMinutes checks to the nanosecond.
  EXPECT_EQ(prompt->code.size(), 6u);
  EXPECT_EQ(prompt->attempt_id.size(), 32u);
  EXPECT_EQ(prompt->seconds_to_confirm, 120u);

  // A decision for an earlier attempt, and other actions, leave the prompt open.
  act(Action{Action::Confirm{std::string(32, '0')}});
  // The right id without its first character, 31 of 32: an attempt id has to match in full. Forget
  // carries the iPad's id and no attempt at all, and is ignored as well while the prompt is open.
  act(Action{Action::Cancel{prompt->attempt_id.substr(1)}});
  act(Action{Action::Forget{ipad_id}});
  EXPECT_FALSE(*result);
  // The one write is the pairing request, so none of the ignored actions made the receiver send
  // anything.
  EXPECT_EQ(control->writes.size(), 1u);
  const std::string ignored = "warning [pairing] ignored a Settings action for an expired Bluetooth pairing attempt";
  const auto lines = log.lines();
  // One warning for each of the three actions above.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ignored), 3);

  // Secure frames that arrive while the user decides wait for the channel.
  notify_event({12, 0xAA, 0xBB});
  const std::string attempt = prompt->attempt_id;
  act(Action{Action::Confirm{attempt}});
  // The user's decision is announced at once, with the id of the attempt it belongs to, although
  // the iPad has yet to answer.
  EXPECT_EQ(take_events(), std::vector<TransportEvent>{TransportEvent{TransportEvent::PairingConfirmed{attempt}}});
  EXPECT_TRUE(contains(log.lines(), "info [pairing] Windows confirmed the current Bluetooth pairing attempt"));
  EXPECT_EQ(trust->writes, 0); // nothing is stored before the iPad's confirmation
  ipad_answers_confirm(ipad);

  // Three layers are unwrapped here: *result says the attempt has ended, **result whether it
  // succeeded, and ***result is the session itself.
  ASSERT_TRUE(*result);
  ASSERT_TRUE(**result) << error_text(**result);
  AuthenticatedSession& session = ***result;
  EXPECT_EQ(session.channel.peer_id, ipad_id);
  // The frame is handed on without its leading kind byte: {12, 0xAA, 0xBB} came in, {0xAA, 0xBB}
  // is kept for the session.
  EXPECT_EQ(session.early_frames, (std::deque<std::vector<std::uint8_t>>{{0xAA, 0xBB}}));
  EXPECT_TRUE(contains(log.lines(), "info [pairing] authenticated iPad confirmation received; saving Bluetooth trust"));

  // The secret is taken from the double, so equality shows that both ends arrived at the same one.
  // The endpoint is the identity of the link in use, which is how a later connection can find this
  // record.
  protocol::StoredPeer expected;
  expected.peer_id = ipad_id;
  expected.name = "Studio iPad";
  expected.secret = ipad.trust_secret();
  expected.endpoint = std::string(testing::link_identity);
  EXPECT_EQ(trust->peers(), std::vector<protocol::StoredPeer>{expected});
  EXPECT_EQ(trust->writes, 1);

  // Both ends hold the same channel: what the iPad seals, the session opens.
  auto sealed = ipad.seal(1, std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_TRUE(sealed);
  // Uses the incoming half of the session's channel, which has to match the half the iPad seals
  // with.
  auto opened = protocol::open_secure_frame(session.channel.incoming, sealed->payload);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->kind, protocol::ControlKind::Hello);
}

// Every other way the confirmation step can end, from the prompt on.
struct PromptEnding {
  // Becomes part of the test's name through the generator at the end of the list, so it must be
  // unique and hold only characters GoogleTest accepts there.
  std::string name;
  // Runs once the prompt is on show and its events have been taken; it gets the current attempt's
  // id.
  std::function<void(AuthenticationRig&, const std::string& attempt)> happen;
  std::string error;                // the session's error
  bool ended_event;                 // the prompt's end was announced
  std::vector<std::uint8_t> revoke; // what the receiver wrote after the request; empty: nothing
};

// The fixture is a plain one, so the parameter support is mixed in through WithParamInterface
// instead of TestWithParam.
class PromptEndings : public AuthenticationRig, public ::testing::WithParamInterface<PromptEnding> {};

TEST_P(PromptEndings, EndTheAttemptWithoutTouchingTheTrustStore) {
  const PromptEnding& c = GetParam();
  auto ipad = new_ipad();
  auto result = start();
  ipad_answers_request(ipad);
  auto shown = take_events();
  ASSERT_EQ(shown.size(), 2u);
  const auto attempt = std::get<TransportEvent::PairingPrompt>(shown[1].variant).attempt_id;
  // The prompt's events were drained above, so whatever take_events() returns after this call was
  // caused by the ending alone.
  c.happen(*this, attempt);
  // An ending may itself write to the iPad, as a cancel does. That write is answered before the
  // result is checked.
  answer_writes();
  ASSERT_TRUE(*result);
  EXPECT_EQ(error_text(**result), c.error);
  const auto after = take_events();
  // A case without the announcement must produce no event at all, not just a different one.
  if (c.ended_event) {
    EXPECT_EQ(after, std::vector<TransportEvent>{TransportEvent{TransportEvent::PairingEnded{}}});
  } else {
    EXPECT_TRUE(after.empty());
  }
  ASSERT_GE(control->writes.size(), 1u);
  // An empty revoke means the request is still the only write. For CancelOfThisAttempt the last
  // write has to be exactly {6}.
  if (c.revoke.empty())
    EXPECT_EQ(control->writes.size(), 1u);
  else
    EXPECT_EQ(control->writes.back().value, c.revoke);
  EXPECT_EQ(trust->writes, 0);
  EXPECT_TRUE(trust->peers()->empty());
}

// Shared by three endings that read the same to the user: a cancel on Windows, a revocation by the
// iPad and a lost link.
const std::string cancelled = "Bluetooth pairing was cancelled";

// The three cancellations announce PairingEnded; the expiry, the protocol errors, the read problem
// and the stop end with the error alone. Only the cancel made on Windows is written to the iPad,
// since in the other two the iPad revoked the attempt itself or is out of reach.
INSTANTIATE_TEST_SUITE_P(Confirmation, PromptEndings,
                         ::testing::Values(PromptEnding{"CancelOfThisAttempt",
                                                        [](AuthenticationRig& rig, const std::string& id) {
                                                          rig.act(Action{Action::Cancel{id}});
                                                        },
                                                        cancelled,
                                                        true,
                                                        {6}},
                                           PromptEnding{"IPadRevokes",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          // The same frame the receiver writes for its own
                                                          // cancel. Coming from the iPad it ends the attempt,
                                                          // and no {6} is sent back.
                                                          rig.notify_control({6});
                                                        },
                                                        cancelled,
                                                        true,
                                                        {}},
                                           PromptEnding{"LinkLost",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          rig.post_control(ControlInput{ControlInput::Disconnected{}});
                                                        },
                                                        cancelled,
                                                        true,
                                                        {}},
                                           PromptEnding{"ExpiresAtExactlyTwoMinutes",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          // One nanosecond before the limit nothing may have
                                                          // happened; the last nanosecond then makes it
                                                          // exactly 120 s, which already counts as expired.
                                                          rig.time->advance(120s - 1ns);
                                                          testing::run_ready(rig.io);
                                                          EXPECT_EQ(rig.control->writes.size(), 1u);
                                                          rig.time->advance(1ns);
                                                          testing::run_ready(rig.io);
                                                        },
                                                        "Bluetooth pairing confirmation expired",
                                                        false,
                                                        {}},
                                           PromptEnding{"UnexpectedControlFrame",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          // The first byte is the frame kind: 4 is reported as
                                                          // Ping, which has no place while the prompt is open.
                                                          rig.notify_control({4, 0});
                                                        },
                                                        "unexpected Bluetooth control frame while pairing: Ping",
                                                        false,
                                                        {}},
                                           PromptEnding{"UnencryptedPenInput",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          // Kind 2 on the event characteristic is refused
                                                          // outright, whereas kind 12 in the first test is
                                                          // held back until the channel exists.
                                                          rig.notify_event({2, 0});
                                                        },
                                                        "unencrypted Bluetooth input arrived before pairing completed",
                                                        false,
                                                        {}},
                                           PromptEnding{"ReadProblem",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          // The problem's text becomes the session's error
                                                          // unchanged, with no prefix.
                                                          rig.post_control(ControlInput{
                                                              ControlInput::Problem{std::string(input_overflow_text)}});
                                                        },
                                                        std::string(input_overflow_text),
                                                        false,
                                                        {}},
                                           PromptEnding{"Stop",
                                                        [](AuthenticationRig& rig, const std::string&) {
                                                          // Sends a stop with a deadline 300 ms away. The
                                                          // clock is not advanced afterwards, so the attempt
                                                          // has to end without using up that time.
                                                          rig.retire.first.send(rig.time->now() + 300ms);
                                                          testing::run_ready(rig.io);
                                                        },
                                                        "Bluetooth transport stopped",
                                                        false,
                                                        {}}),
                         [](const auto& info) { return info.param.name; });

// How the wait for the iPad's response ends on what arrives instead.
struct ResponseWait {
  std::string name;
  // Runs after the request's write has been answered, when the attempt is waiting for nothing but
  // the iPad's response.
  std::function<void(AuthenticationRig&)> happen;
  std::string error;
};

class ResponseWaits : public AuthenticationRig, public ::testing::WithParamInterface<ResponseWait> {};

// None of these endings gets as far as a prompt, so there must be no events, not even a
// PairingEnded.
TEST_P(ResponseWaits, EndWithTheirOwnError) {
  auto result = start();
  answer_writes();
  GetParam().happen(*this);
  ASSERT_TRUE(*result);
  EXPECT_EQ(error_text(**result), GetParam().error);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(trust->writes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    PairingResponse, ResponseWaits,
    ::testing::Values(ResponseWait{"TimesOutAtExactlyTenSeconds",
                                   [](AuthenticationRig& rig) {
                                     // Checks both sides of the limit: at 10 s less 1 ns the
                                     // attempt is still open, at exactly 10 s it has timed out.
                                     rig.time->advance(10s - 1ns);
                                     testing::run_ready(rig.io);
                                     // The case receives only the rig, so it looks at the running
                                     // attempt through last_result, not through the test's local
                                     // variable.
                                     EXPECT_FALSE(*rig.last_result);
                                     rig.time->advance(1ns);
                                     testing::run_ready(rig.io);
                                   },
                                   "Bluetooth pairingresponse timed out"},
                      ResponseWait{"OtherKind",
                                   [](AuthenticationRig& rig) {
                                     // Kind 5 is known, but it is a Pong and not the awaited
                                     // response, so the error names both. Kind 16, further down,
                                     // has no name and is reported by number.
                                     rig.notify_control({5, 1});
                                   },
                                   "expected Bluetooth PairingResponse, got Pong"},
                      ResponseWait{"Empty", [](AuthenticationRig& rig) { rig.notify_control({}); },
                                   "empty Bluetooth characteristic value"},
                      ResponseWait{"UnknownKind", [](AuthenticationRig& rig) { rig.notify_control({16}); },
                                   "unknown Bluetooth frame type 16"},
                      ResponseWait{"UnknownEventValue", [](AuthenticationRig& rig) { rig.notify_event({0}); },
                                   "unknown Bluetooth frame type 0"},
                      ResponseWait{
                          "Disconnected",
                          [](AuthenticationRig& rig) { rig.post_control(ControlInput{ControlInput::Disconnected{}}); },
                          "iPad disconnected during Bluetooth pairing"},
                      ResponseWait{"UnencryptedEvents",
                                   [](AuthenticationRig& rig) {
                                     rig.notify_event({2, 1, 2});
                                   },
                                   "unencrypted Bluetooth input arrived before pairing completed"},
                      ResponseWait{"TooMuchSecureData",
                                   [](AuthenticationRig& rig) {
                                     // Early secure frames are kept for the later channel, but not
                                     // without limit: 33 of them, with one payload byte each, end
                                     // the attempt.
                                     for (int frame = 0; frame < 33; ++frame)
                                       rig.notify_event({12, 1});
                                   },
                                   "too much secure Bluetooth data arrived before pairing completed"},
                      ResponseWait{"GarbledResponse",
                                   [](AuthenticationRig& rig) {
                                     // Kind 9 is the awaited response, so the three bytes after it
                                     // reach the envelope parser. Its length error is appended to
                                     // the session's own prefix.
                                     rig.notify_control({9, 1, 2, 3});
                                   },
                                   "invalid Bluetooth pairing response: invalid Bluetooth pairing envelope length"}),
    [](const auto& info) { return info.param.name; });

// Responses the receiver must refuse, made by spoiling the double's honest one.
struct SpoiledResponse {
  std::string name;
  // Chooses the handshake to spoil: a resumption with a stored peer, or a new pairing with an
  // empty store.
  bool saved_trust;
  // Changes the payload in place. The kind byte is kept apart from it, so offsets count from the
  // first payload byte.
  std::function<void(protocol::test::Bytes&)> spoil;
  std::string error;
};

class SpoiledResponses : public AuthenticationRig, public ::testing::WithParamInterface<SpoiledResponse> {};

// The double first gives a response that would be accepted, so the spoiled byte is the only
// possible cause of the refusal.
TEST_P(SpoiledResponses, EndTheAttemptAndLeaveTheTrustStoreAlone) {
  const SpoiledResponse& c = GetParam();
  const auto saved = saved_peer(std::string(testing::link_identity));
  if (c.saved_trust) {
    ASSERT_TRUE(trust->save_peer(saved));
  }
  // Saving the peer above counts as a write too. Resetting the counter leaves only writes made by
  // the attempt.
  trust->writes = 0;
  auto ipad = c.saved_trust ? trusting_ipad(saved) : new_ipad();
  auto result = start(c.saved_trust ? std::optional(saved) : std::nullopt);
  auto request = written_message();
  auto response = ipad.answer_request(request);
  ASSERT_TRUE(response) << response.error().message;
  c.spoil(response->payload);
  send_message(*response);
  ASSERT_TRUE(*result);
  EXPECT_EQ(error_text(**result), c.error);
  EXPECT_TRUE(take_events().empty());
  // Just the request was written: a refused response must not be followed by a confirmation.
  EXPECT_EQ(control->writes.size(), 1u);
  EXPECT_EQ(trust->writes, 0);
}

// In the payload, byte 5 holds the mode flags, byte 6 belongs to the iPad's identity, and bytes 70
// and 101 belong to the proof. XOR with a nonzero value is sure to change a byte whatever it held.
// The flags are set outright: a new pairing asks with 0, so an answer of 1 does not match, and a
// resumption is answered with 1, so 3 is refused.
INSTANTIATE_TEST_SUITE_P(
    PairingResponse, SpoiledResponses,
    ::testing::Values(SpoiledResponse{"NewPairingWithAProof", false, [](auto& bytes) { bytes[70] ^= 1; },
                                      "new Bluetooth pairing response carried unexpected authentication"},
                      SpoiledResponse{"ModeOfAResumption", false, [](auto& bytes) { bytes[5] = 1; },
                                      "iPad Bluetooth pairing mode did not match the Windows request"},
                      SpoiledResponse{"FallbackFlagFromTheIPad", true, [](auto& bytes) { bytes[5] = 3; },
                                      "iPad Bluetooth pairing mode did not match the Windows request"},
                      SpoiledResponse{"AnotherIdentity", true, [](auto& bytes) { bytes[6] ^= 0xFF; },
                                      "trusted iPad identity changed; forget it and pair again"},
                      SpoiledResponse{"WrongProof", true, [](auto& bytes) { bytes[101] ^= 1; },
                                      "secure Bluetooth link: authentication failed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AuthenticationRig, SavedTrustResumesWithoutACodeAndWritesNothingForTheSameEndpoint) {
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    // Has to be set before start(). This is the fixture's member; the request declared further
    // down in the loop is the message that was written.
    request.manual = manual;
    const auto saved = saved_peer(std::string(testing::link_identity));
    // Prepares the fixture for another round with this peer stored. A failed ASSERT inside a
    // helper only leaves the helper, so the macro is needed to stop the test as well.
    ASSERT_NO_FATAL_FAILURE(next_case_with(saved));
    auto ipad = trusting_ipad(saved);
    auto result = start(saved);
    auto request = written_message();
    // Flags: resume, and with a manual session the permission to pair by code should the iPad refuse.
    ASSERT_GE(request.payload.size(), 6u);
    // Resuming contributes 1 and the permission to fall back 2, so a manual session sends 3 and an
    // automatic one 1.
    EXPECT_EQ(request.payload[5], manual ? 3 : 1);
    auto response = ipad.answer_request(request);
    ASSERT_TRUE(response) << response.error().message;
    send_message(*response);
    ipad_answers_confirm(ipad);
    ASSERT_TRUE(*result);
    ASSERT_TRUE(**result) << error_text(**result);
    EXPECT_EQ((**result)->channel.peer_id, ipad_id);
    EXPECT_TRUE(take_events().empty()); // no code, no prompt
    // The stored record already names this link's identity, so there is nothing to update.
    EXPECT_EQ(trust->writes, 0);
    EXPECT_EQ(trust->peers(), std::vector<protocol::StoredPeer>{saved});
  }
}

TEST_F(AuthenticationRig, SavedTrustMovesToTheLinksIdentityWhenStoredUnderAnotherOrNone) {
  // The first record names a different endpoint and the second has none. Both peers are still
  // accepted, because the iPad proves itself with the shared secret and not with its endpoint.
  for (const auto& endpoint : {std::optional<std::string>("ble:A1B2C3D4E5F6"), std::optional<std::string>()}) {
    const auto saved = saved_peer(endpoint);
    ASSERT_NO_FATAL_FAILURE(next_case_with(saved));
    auto ipad = trusting_ipad(saved);
    auto result = start(saved);
    ipad_answers_request(ipad);
    ipad_answers_confirm(ipad);
    ASSERT_TRUE(*result);
    ASSERT_TRUE(**result) << error_text(**result);
    // Only the endpoint may differ from the saved record; id, name and secret are kept. One write
    // per round is enough for that.
    auto moved = saved;
    moved.endpoint = std::string(testing::link_identity);
    EXPECT_EQ(trust->peers(), std::vector<protocol::StoredPeer>{moved});
    EXPECT_EQ(trust->writes, 1);
  }
}

TEST_F(AuthenticationRig, ARefusedSavedTrustEndsAnAutomaticSession) {
  for (const bool at_ack : {false, true}) {
    SCOPED_TRACE(at_ack ? "while waiting for the acknowledgement" : "while waiting for the response");
    const auto saved = saved_peer(std::string(testing::link_identity));
    ASSERT_NO_FATAL_FAILURE(next_case_with(saved));
    auto ipad = trusting_ipad(saved);
    auto result = start(saved);
    // In the first branch the iPad's response is accepted and the receiver's next write is
    // answered, which leaves it waiting for the acknowledgement. In the other only the request's
    // write is answered.
    if (at_ack) {
      ipad_answers_request(ipad);
      answer_writes();
    } else {
      answer_writes();
    }
    // With saved trust, {6} means the iPad has dropped that trust, and the user is told to pair
    // again. During a new pairing the same frame counts as a cancellation.
    notify_control({6});
    ASSERT_TRUE(*result);
    EXPECT_EQ(error_text(**result), "The iPad no longer trusts this Windows PC. Pair again.");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(trust->writes, 0);
  }
}

TEST_F(AuthenticationRig, ARefusedSavedTrustInAManualSessionStartsACodeConfirmedPairing) {
  tessaline::testing::LogCapture log;
  request.manual = true;
  // The refused record, and another stale one stored under the same device; a peer elsewhere keeps its endpoint.
  const auto refused = saved_peer(std::string(testing::link_identity));
  auto stale = refused;
  // A different id makes this a record of its own, while its endpoint stays equal to the refused
  // one's.
  stale.peer_id[0] = 0x77;
  auto elsewhere = refused;
  elsewhere.peer_id[0] = 0x88;
  elsewhere.endpoint = "ble-id:another";
  for (const auto& peer : {refused, stale, elsewhere})
    ASSERT_TRUE(trust->save_peer(peer));

  auto result = start(refused);
  // The request has to be answered as written before the refusal arrives, so that {6} meets a
  // receiver that is waiting for the response.
  answer_writes();
  notify_control({6}); // the iPad refuses the saved trust
  EXPECT_TRUE(contains(log.lines(), "warning " + std::string(saved_trust_rejected_warning)));

  // The second request asks for a new pairing: no resume, no fallback, no proof.
  protocol::test::IpadPairingDouble reinstalled({ipad_id, "Studio iPad", std::nullopt, 9});
  auto request = written_message();
  // The refusal did not end the attempt: a second request goes out within the same session, and
  // result is still the one from the first start().
  ASSERT_EQ(request.kind, 8);
  EXPECT_EQ(request.payload[5], 0);
  auto response = reinstalled.answer_request(request);
  ASSERT_TRUE(response) << response.error().message;
  send_message(*response);
  auto shown = take_events();
  // The same two events as in any new pairing. The user has to confirm a code again, since the old
  // trust no longer counts.
  ASSERT_EQ(shown.size(), 2u);
  const auto attempt = std::get<TransportEvent::PairingPrompt>(shown[1].variant).attempt_id;
  act(Action{Action::Confirm{attempt}});
  ipad_answers_confirm(reinstalled);
  ASSERT_TRUE(*result);
  ASSERT_TRUE(**result) << error_text(**result);

  auto peers = trust->peers();
  ASSERT_TRUE(peers);
  // Three records before and three after: the pairing overwrites the one with the same id and
  // deletes none.
  ASSERT_EQ(peers->size(), 3u);
  // The new pairing replaced the refused record under the iPad's id; the stale one lost the endpoint.
  EXPECT_EQ((*peers)[0].peer_id, ipad_id);
  EXPECT_EQ((*peers)[0].secret, reinstalled.trust_secret());
  EXPECT_EQ((*peers)[0].endpoint, std::string(testing::link_identity));
  EXPECT_EQ((*peers)[1].peer_id, stale.peer_id);
  // Only the endpoint is cleared. The stale peer keeps its secret.
  EXPECT_EQ((*peers)[1].endpoint, std::nullopt);
  EXPECT_EQ((*peers)[1].secret, stale.secret);
  EXPECT_EQ((*peers)[2], elsewhere);
  // An endpoint must lead to a single peer. Had the stale record kept it, this lookup would be
  // ambiguous.
  EXPECT_EQ(trust->peer_by_endpoint(testing::link_identity)->value().peer_id, ipad_id);
}

TEST_F(AuthenticationRig, ALinkLostWhileWaitingForTheAcknowledgementTakesThePromptDown) {
  auto ipad = new_ipad();
  auto result = start_confirmed(ipad);
  // Discards the events up to and including the user's confirmation, so that the check below sees
  // only what the lost link causes.
  take_events();
  post_control(ControlInput{ControlInput::Disconnected{}});
  ASSERT_TRUE(*result);
  EXPECT_EQ(error_text(**result), cancelled);
  // The user has already confirmed, yet the end must still be announced so that the prompt does
  // not stay on screen.
  EXPECT_EQ(take_events(), std::vector<TransportEvent>{TransportEvent{TransportEvent::PairingEnded{}}});
  EXPECT_EQ(trust->writes, 0);
}

TEST_F(AuthenticationRig, TheAcknowledgementOfANewPairingMayTakeTwoMinutes) {
  auto ipad = new_ipad();
  auto result = start_confirmed(ipad);
  // This wait gets 120 s, against 10 s for the response. Again the last nanosecond decides.
  time->advance(120s - 1ns);
  run_ready(io);
  EXPECT_FALSE(*result);
  time->advance(1ns);
  run_ready(io);
  ASSERT_TRUE(*result);
  // A timeout in this phase has its own text, apart from "confirmation expired", which is for a
  // user who never decided on Windows.
  EXPECT_EQ(error_text(**result), "Bluetooth pairingack timed out");
}

} // namespace
} // namespace tessaline::ble
