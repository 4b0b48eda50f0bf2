/*
 * Runs the Wi-Fi session task against an iPad played inside the test process, on a clock that the
 * tests move themselves, so deadlines are checked to the millisecond. A test usually stores a
 * trusted peer or leaves it out, starts the session, sends messages as the iPad or commands as the
 * manager, and then compares what was reported, what reached the iPad and what the trust store
 * holds. Reports gather in `seen`, and `ended` tells that the session is over. Tests that loop
 * over cases call next_case before each one, so reports of one session do not mix with those of
 * the next.
 */
#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "tests/app/wifi/wifi_session_test_support.hpp"
#include "tests/app/wifi/wifi_test_support.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::wifi::testing {
namespace {

using namespace std::chrono_literals;
using Kind = records::ConnectionState::Kind;

// Gives the text of the first error, or an empty string if there was none, so comparing with ""
// asserts that the session ended without an error. last_error below looks from the other end and
// keeps the error's kind too.
std::string error_text(const std::vector<SessionEvent>& seen) {
  for (const auto& event : seen)
    if (const auto* state = std::get_if<SessionEvent::State>(&event.variant); state && state->state.kind == Kind::Error)
      return state->state.text;
  return {};
}

// What each kind of report is called, index for index with SessionEvent's alternatives. A state is written out in
// full instead, and pongs (empty here) come with every keep-alive, so the order under test leaves them out.
constexpr std::array<std::string_view, 15> event_kinds{"State",
                                                       "Input",
                                                       "DeviceInfo",
                                                       "Hello",
                                                       "",
                                                       "PairingPrompt",
                                                       "PairingConfirmed",
                                                       "PairingCancelled",
                                                       "PeerRevoked",
                                                       "LinkLost",
                                                       "DeviceAttached",
                                                       "DeviceDetached",
                                                       "DeviceList",
                                                       "AuthenticatedPeer",
                                                       "TrustRemoved"};
// names() indexes the table with the variant's index, so a new alternative without an entry would
// read past the end. The second check pins Pong to index 4, the one blank entry, so a shift there
// cannot go unnoticed.
static_assert(std::variant_size_v<decltype(SessionEvent::variant)> == event_kinds.size());
static_assert(std::is_same_v<std::variant_alternative_t<4, decltype(SessionEvent::variant)>, SessionEvent::Pong>);

// The order of what a session reports, for a comparison in one line.
std::vector<std::string> names(const std::vector<SessionEvent>& seen) {
  std::vector<std::string> out;
  for (const auto& event : seen) {
    // States are tested first and written with their content, so "Connected" shows the device name
    // as well. Every other kind appears by its table name alone, and tests look at its fields
    // separately.
    if (const auto* state = std::get_if<SessionEvent::State>(&event.variant))
      out.push_back(records::debug_string(state->state));
    else if (!std::holds_alternative<SessionEvent::Pong>(event.variant))
      out.emplace_back(event_kinds[event.variant.index()]);
  }
  return out;
}

// One kind byte followed by a 16-byte body, compared as a whole with the first payload the iPad
// receives. value() throws while the program starts up if the text is not valid hex.
const wireless::Bytes receiver_hello = hex_decode("01"
                                                  "54534C4E"
                                                  "0200"
                                                  "02"
                                                  "00"
                                                  "00000000"
                                                  "0303"
                                                  "0000")
                                           .value();

TEST_F(SessionFixture, ANewIpadPairsWithTheCodeThenResumesWithoutOne) {
  {
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
    start(service_for(ipad));
    // Waits in this file also stop on `ended`. A session that fails early then reaches the
    // assertion below, which reports the missing event, rather than leaving the wait without
    // anything to wait for.
    run_until([&] { return first_of<SessionEvent::PairingPrompt>() != nullptr || ended; });
    const auto* prompt = first_of<SessionEvent::PairingPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->device_name, "iPad");
    EXPECT_EQ(prompt->code, ipad.keys->pairing_code);
    EXPECT_EQ(prompt->attempt_id, hex_encode(ipad.keys->transcript_hash));
    EXPECT_EQ(prompt->window_seconds, 120u);

    wireless::WifiAttemptId attempt{};
    // The attempt id is the handshake's transcript hash: the prompt shows it in hex, and the
    // answer carries the raw bytes. Both sides compute the hash, so the test can take it from the
    // iPad's keys.
    std::ranges::copy(ipad.keys->transcript_hash, attempt.begin());
    command(SessionCommand::PairingAnswer{attempt, true});
    // The receiver speaks first on the new link. Its Hello must be the first thing delivered, and
    // it goes out only after the code was confirmed.
    run_until([&] { return !ipad.delivered.empty() || ended; });
    ASSERT_FALSE(ipad.delivered.empty());
    EXPECT_EQ(ipad.delivered.front().kind, DatagramKind::Control);
    EXPECT_EQ(ipad.delivered.front().payload, receiver_hello);

    ipad.send_link(DatagramKind::Control, tablet_hello_payload());
    run_until([&] { return saw_state(Kind::Connected) || ended; });
    EXPECT_EQ(names(seen),
              (std::vector<std::string>{"Handshaking", "Pairing { device_name: \"iPad\" }", "PairingPrompt",
                                        "PairingConfirmed", "Hello", "Connected { device_name: \"iPad\" }"}));
    const auto* hello = first_of<SessionEvent::Hello>();
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->width, 1024);
    EXPECT_EQ(hello->height, 768);

    // Pairing must store everything that a later handshake without a code relies on: the shared
    // secret, the iPad's signing key and its name.
    const auto peer = trust->peer(wireless::test::ipad_id).value();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->secret, ipad.keys->trust_secret);
    EXPECT_EQ(peer->signing_key, receiver.ipad.signing_key());
    EXPECT_EQ(peer->name, "iPad");

    command(SessionCommand::CloseSession{});
    run_until([&] { return ended; });
    EXPECT_EQ(error_text(seen), "");
  }
  // Starts a fresh list of reports but leaves the trust store alone: the secret read next is the
  // one the pairing stored. The second iPad is given that secret, and the session must connect
  // with neither a Pairing state nor a prompt.
  next_case();
  const auto secret = trust->peer(wireless::test::ipad_id).value()->secret;
  InProcessIpad again(io, clock, IpadBehaviour::Serve, secret);
  connect_trusted(again);
  EXPECT_EQ(names(seen), (std::vector<std::string>{"Handshaking", "Hello", "Connected { device_name: \"iPad\" }"}));
}

TEST_F(SessionFixture, EdgesAndFastSamplesReachTheCoordinatorOnTheirOwnChannelsOnly) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  start_until_delivered(ipad);
  // Input before the iPad's Hello means nothing yet.
  ipad.send_link(DatagramKind::Edge, events_payload(protocol::EventType::TipDown, 1));
  // Letting the session settle after each datagram fixes the order in which it handles them.
  // Without this, the early tip could be handled after the Hello and be accepted.
  time.settle();
  ipad.send_link(DatagramKind::Control, tablet_hello_payload());
  run_until([&] { return saw_state(Kind::Connected) || ended; });
  // A repeated Hello with another size is neither reported nor fatal, which the count of one Hello
  // below confirms.
  ipad.send_link(DatagramKind::Control, tablet_hello_payload(2, protocol::Side::Ipad, 10, 10)); // a second Hello

  // Capturing starts after the connection, so the expected lines cover just the misplaced events
  // that follow.
  tessaline::testing::LogCapture log;
  ipad.send_link(DatagramKind::Edge, events_payload(protocol::EventType::TipDown, 2));
  time.settle();
  ipad.send_link(DatagramKind::Fast, events_payload(protocol::EventType::Move, 3));
  time.settle();
  ipad.send_link(DatagramKind::Fast, events_payload(protocol::EventType::TipUp, 4));
  time.settle();
  ipad.send_link(DatagramKind::Edge, events_payload(protocol::EventType::Move, 5));
  time.settle();
  ipad.send_link(DatagramKind::Edge, events_payload(protocol::EventType::TipUp, 6));
  time.settle();
  ipad.send_link(DatagramKind::Fast, events_payload(protocol::EventType::TipDown, 7));
  time.settle();
  run_until([&] { return count_input() == 3 || ended; });

  // The tick identifies each event. Tick 1 came before the Hello; 4 and 7 are tip edges on Fast
  // and 5 is a Move on Edge, so all four are dropped. Ticks 2 and 6 on Edge and 3 on Fast are
  // left, giving {2, 3, 6}.
  std::vector<std::uint32_t> ticks;
  for (const auto& event : seen)
    if (const auto* input = std::get_if<SessionEvent::Input>(&event.variant))
      ticks.push_back(input->event.tick);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{2, 3, 6}));
  EXPECT_EQ(std::ranges::count_if(
                seen, [](const SessionEvent& e) { return std::holds_alternative<SessionEvent::Hello>(e.variant); }),
            1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning [wifi] dropping TipUp on unexpected Fast channel",
                                                   "warning [wifi] dropping Move on unexpected Edge channel",
                                                   "warning [wifi] dropping TipDown on unexpected Fast channel"}));
}

TEST_F(SessionFixture, DeviceInfoAndRoundTripsAreReported) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  const std::string json = R"({"modelIdentifier":"iPad13,4","storageGB":256})";
  const auto payload = message_payload(protocol::ControlKind::DeviceInfo, crypto::as_bytes(json));
  ipad.send_link(DatagramKind::Control, wireless::Bytes{3, '{'}); // does not parse: dropped
  ipad.send_link(DatagramKind::Control, payload);
  // The report can only stem from the second message, so its arrival also proves that the
  // unreadable one before it did not end the session.
  run_until([&] { return first_of<SessionEvent::DeviceInfo>() != nullptr || ended; });
  ASSERT_NE(first_of<SessionEvent::DeviceInfo>(), nullptr);
  EXPECT_EQ(first_of<SessionEvent::DeviceInfo>()->info.model_identifier, "iPad13,4");
  const auto* pong = first_of<SessionEvent::Pong>();
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->round_trip_ms, 0.0); // loopback in virtual time answers within the same instant
}

TEST_F(SessionFixture, WithTheEventChannelFullDroppedSamplesAreLoggedAtPowersOfTwo) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  // The test stops reading: the session's channel fills up.
  const std::size_t room = session_event_capacity - events->size();
  tessaline::testing::LogCapture log;
  for (std::uint32_t i = 0; i < room + 8; ++i) {
    ipad.send_link(DatagramKind::Fast, events_payload(protocol::EventType::Move, i));
    time.settle();
  }
  EXPECT_EQ(events->size(), session_event_capacity);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"warning [wifi] coordinator queue full, dropped 1 fast samples this session",
                                      "warning [wifi] coordinator queue full, dropped 2 fast samples this session",
                                      "warning [wifi] coordinator queue full, dropped 4 fast samples this session",
                                      "warning [wifi] coordinator queue full, dropped 8 fast samples this session"}));
}

// One unacceptable Hello and the text it must cause. The same text is expected twice: in the
// reported error state and in the log, after "association ended: ".
struct HelloCase {
  const char* name;
  wireless::Bytes payload;
  std::string error;
};

TEST_F(SessionFixture, AnInvalidTabletHelloEndsTheSession) {
  // The payload starts with a kind byte that the error text does not count. Cutting it to 10 bytes
  // leaves a body of 9, hence "got 9", and cutting it to 16 leaves 15. A body that is too long is
  // not truncated, so it gets the general text.
  auto short_hello = tablet_hello_payload();
  short_hello.resize(10);
  auto long_hello = tablet_hello_payload();
  long_hello.push_back(0);
  auto fifteen_bytes = tablet_hello_payload(); // the kind byte, then the body
  fifteen_bytes.resize(16);
  const HelloCase cases[] = {
      {"version 1", tablet_hello_payload(1), "invalid Wi-Fi tablet Hello"},
      {"from a receiver", tablet_hello_payload(2, protocol::Side::Receiver), "invalid Wi-Fi tablet Hello"},
      {"zero height", tablet_hello_payload(2, protocol::Side::Ipad, 1024, 0), "invalid Wi-Fi tablet Hello"},
      {"zero width", tablet_hello_payload(2, protocol::Side::Ipad, 0, 768), "invalid Wi-Fi tablet Hello"},
      {"short", short_hello, "frame truncated: expected at least 16 bytes, got 9"},
      {"17 bytes", long_hello, "invalid Wi-Fi tablet Hello"},
      {"15 bytes", fifteen_bytes, "frame truncated: expected at least 16 bytes, got 15"},
  };
  store_trusted_peer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
    start_until_delivered(ipad);
    // Created after the start, so the list below must hold the closing warning and nothing else.
    tessaline::testing::LogCapture log;
    ipad.send_link(DatagramKind::Control, c.payload);
    run_until([&] { return ended; });
    EXPECT_EQ(error_text(seen), c.error);
    EXPECT_FALSE(saw_state(Kind::Connected));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning [wifi] association ended: " + c.error});
  }
}

// A start mode and how long a session in that mode waits for the iPad's Hello, counted from the
// moment the receiver's own Hello was delivered.
struct DeadlineCase {
  const char* name;
  WifiStartMode mode;
  std::chrono::seconds limit;
};

TEST_F(SessionFixture, WithoutATabletHelloTheSessionEndsAtTheHelloDeadline) {
  const DeadlineCase cases[] = {
      {"chosen by the user", WifiStartMode::ForEndpoint, 4s},
      {"automatic", WifiStartMode::Automatic, 4s},
      {"requested peer", WifiStartMode::AutomaticForRequestedPeer, 120s},
  };
  store_trusted_peer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
    start_until_delivered(ipad, c.mode);
    const auto sent_at = clock.steady_now();
    // Stopping one millisecond short and then taking the last one pins the deadline from both
    // sides: with a limit of 4 s the session still lives at 3999 ms and is over at 4000 ms. A wait
    // for the end alone would not show an early timeout as clearly.
    ASSERT_TRUE(time.advance(c.limit - 1ms));
    drain();
    EXPECT_FALSE(ended);
    ASSERT_TRUE(time.advance(1ms));
    drain();
    EXPECT_TRUE(ended);
    EXPECT_EQ(clock.steady_now() - sent_at, c.limit);
    EXPECT_EQ(error_text(seen), "Wi-Fi application Hello timed out");
  }
}

// An automatic start must not fall back to pairing, since nobody asked for a code. With no stored
// peer the session gives up before it contacts the iPad, while the user's own start in the tests
// above goes on to the prompt.
TEST_F(SessionFixture, AnAutomaticStartWithoutAStoredPeerEndsBeforeAnyTraffic) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  start(service_for(ipad), WifiStartMode::Automatic);
  run_until([&] { return ended; });
  EXPECT_EQ(names(seen), (std::vector<std::string>{"Handshaking", "Error(\"Wireless trust was removed\")"}));
  EXPECT_TRUE(ipad.times_of(1).empty());
}

TEST_F(SessionFixture, AnAutomaticReconnectAfterADisconnectNeedsANewerWakeFromAFreeIpad) {
  struct Case {
    const char* name;
    bool busy;
    std::uint32_t advertised;
    bool connects;
  };
  // The stored wake is 5. A busy iPad is refused even with the newer wake 9, a free one still
  // advertising 5 is refused because nothing has changed, and a free one advertising 9 may
  // connect.
  const Case cases[] = {
      {"busy", true, 9, false},
      {"same wake", false, 5, false},
      {"newer wake", false, 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // Stored again for each case, because a session that connects replaces the wake with the
    // advertised one and clears the last flag. The cases therefore do not depend on their order.
    store_trusted_peer(protocol::Wake{5, false, true});
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
    start(service_for(ipad, c.advertised, c.busy), WifiStartMode::Automatic);
    run_until([&] { return !ipad.delivered.empty() || ended; });
    if (!c.connects) {
      EXPECT_EQ(error_text(seen), "Wireless reconnect cancelled");
      // The refusal has to come before the handshake: the iPad must not have received the opening
      // message.
      EXPECT_TRUE(ipad.times_of(1).empty());
      continue;
    }
    // The advertised wake is stored once the handshake proved the iPad.
    EXPECT_EQ(trust->peer(wireless::test::ipad_id).value()->wake, (protocol::Wake{9, false, false}));
    // Ends the session while the iPad object still exists, since the iPad is destroyed at the end
    // of this pass.
    command(SessionCommand::CloseSession{});
    run_until([&] { return ended; });
  }
}

// The stored wake decides whether later automatic starts go ahead. If an unproven advertisement of
// 77 were stored, a genuine wake between 5 and 77 would no longer count as newer.
TEST_F(SessionFixture, AFailedHandshakeStoresNoAdvertisedWake) {
  store_trusted_peer(protocol::Wake{5, false, false});
  InProcessIpad ipad(io, clock, IpadBehaviour::BadSignature, wireless::test::stored_secret);
  start(service_for(ipad, 77), WifiStartMode::Automatic);
  run_until([&] { return ended; });
  EXPECT_EQ(error_text(seen), "invalid wireless handshake");
  EXPECT_EQ(trust->peer(wireless::test::ipad_id).value()->wake, (protocol::Wake{5, false, false}));
}

// This mode runs alongside an attempt over Bluetooth, so giving up is no failure to report.
// Handshaking must stay the only report, with no Error or Disconnected after it, and the end falls
// exactly on 300 ms of the test's clock.
TEST_F(SessionFixture, ARacedTwinThatDoesNotConnectWithin300MsEndsSilently) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::NeverFinishes, wireless::test::stored_secret);
  start(service_for(ipad), WifiStartMode::AutomaticWithBluetoothTwin);
  const auto started = clock.steady_now();
  run_until([&] { return ended; });
  EXPECT_EQ(clock.steady_now() - started, 300ms);
  EXPECT_EQ(names(seen), std::vector<std::string>{"Handshaking"});
}

TEST_F(SessionFixture, ANeverPairedIpadInjectsNothingAndClosingThePromptCancelsIt) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  start(service_for(ipad));
  run_until([&] { return first_of<SessionEvent::PairingPrompt>() != nullptr || ended; });
  // The iPad has its keys, but nobody confirmed the code: no link carries its input.
  ipad.send_link(DatagramKind::Control, tablet_hello_payload());
  ipad.send_link(DatagramKind::Edge, events_payload(protocol::EventType::TipDown));
  time.settle();
  wireless::WifiAttemptId stale{};
  command(SessionCommand::PairingAnswer{stale, false}); // another attempt's answer changes nothing
  time.settle();
  EXPECT_FALSE(ended);
  // Closing the session at the prompt sends the iPad a Cancel but reports no PairingCancelled, in
  // contrast to the rejected code in the next test. The trust store must stay empty as well.
  command(SessionCommand::CloseSession{});
  run_until([&] { return ended; });
  EXPECT_EQ(count_input(), 0u);
  EXPECT_EQ(names(seen),
            (std::vector<std::string>{"Handshaking", "Pairing { device_name: \"iPad\" }", "PairingPrompt"}));
  EXPECT_EQ(ipad.times_of(6).size(), 1u); // the Cancel
  EXPECT_FALSE(trust->peer(wireless::test::ipad_id).value());
}

TEST_F(SessionFixture, RejectingThePromptedAttemptCancelsThePairing) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  start(service_for(ipad));
  run_until([&] { return first_of<SessionEvent::PairingPrompt>() != nullptr || ended; });
  // The rejection must carry the id of the prompted attempt. The test above shows that an answer
  // with another id leaves the prompt open.
  wireless::WifiAttemptId attempt{};
  std::ranges::copy(ipad.keys->transcript_hash, attempt.begin());
  command(SessionCommand::PairingAnswer{attempt, false});
  run_until([&] { return ended; });
  EXPECT_EQ(names(seen).back(), "PairingCancelled");
  EXPECT_EQ(ipad.times_of(6).size(), 1u);
}

TEST_F(SessionFixture, DatagramsSealedWithAnotherKeyInjectNothing) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  // A separate datagram session with keys of its own. What it seals is well formed but cannot be
  // opened with the keys of the running link.
  wireless::DatagramSession stranger(wireless::test::filled<32>(0x11), wireless::test::filled<32>(0x22));
  ipad.send(
      prepare_datagram(stranger, DatagramKind::Edge, events_payload(protocol::EventType::TipDown), clock.steady_now())
          .value());
  // There is no event to wait for when nothing should happen, so the test lets all work finish and
  // then collects the reports. The same tip sent over the real link afterwards must arrive, which
  // shows that the foreign datagram did not break the session.
  time.settle();
  drain();
  EXPECT_EQ(count_input(), 0u);
  ipad.send_link(DatagramKind::Edge, events_payload(protocol::EventType::TipDown));
  run_until([&] { return count_input() == 1 || ended; });
  EXPECT_EQ(count_input(), 1u);
}

TEST_F(SessionFixture, ARevokeFromTheIpadForgetsThePeerAndEndsTheSessionQuietly) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  ipad.send_link(DatagramKind::Control, wireless::Bytes{6, 0}); // a Revoke with a body is no Revoke
  time.settle();
  EXPECT_FALSE(ended);
  EXPECT_TRUE(trust->peer(wireless::test::ipad_id).value());

  // The single kind byte with no body is the valid form. The session must then forget the peer,
  // report PeerRevoked with the ids the manager needs, and answer with a Revoke of its own. None
  // of this counts as an error.
  ipad.send_link(DatagramKind::Control, wireless::Bytes{6});
  run_until([&] { return ended; });
  const auto* revoked = first_of<SessionEvent::PeerRevoked>();
  ASSERT_NE(revoked, nullptr);
  EXPECT_EQ(revoked->endpoint, "ble-id:studio");
  EXPECT_EQ(revoked->peer_id, wireless::test::ipad_id);
  EXPECT_FALSE(revoked->lab);
  EXPECT_FALSE(trust->peer(wireless::test::ipad_id).value());
  EXPECT_TRUE(ipad_got(ipad, wireless::Bytes{6}));
  EXPECT_EQ(error_text(seen), "");
}

TEST_F(SessionFixture, APublishedActiveAreaGoesOutOnlyAfterTheHello) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  start_until_delivered(ipad);
  // Published before the iPad's Hello, this area is dropped and not kept for later. That is why
  // exactly two messages are expected at the end: the receiver's Hello and the area published
  // after the connection.
  command(SessionCommand::PublishActiveArea{protocol::ActiveArea{}});
  time.settle();
  ipad.send_link(DatagramKind::Control, tablet_hello_payload());
  run_until([&] { return saw_state(Kind::Connected) || ended; });
  command(SessionCommand::PublishActiveArea{protocol::ActiveArea{}});
  run_until([&] { return ipad.delivered.size() >= 2 || ended; });
  ASSERT_EQ(ipad.delivered.size(), 2u);
  // The payload is the kind byte followed directly by JSON text, so the second byte must be the
  // opening brace.
  EXPECT_EQ(ipad.delivered[1].payload.front(), static_cast<std::uint8_t>(protocol::ControlKind::ActiveArea));
  EXPECT_EQ(ipad.delivered[1].payload.at(1), '{');
}

// The forget notice

bool is_close(const wireless::DeliveredMessage& message) { return message.kind == DatagramKind::Close; }

TEST_F(SessionFixture, TrustRemovedWhileLinkedRevokesClosesAndThenSendsNothingMore) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  const auto removed_at = clock.steady_now();
  command(SessionCommand::TrustRemoved{});
  // At this point the Revoke is out but not yet answered. The coordinator must already have heard
  // Disconnected, while the Close is held back until the iPad's answer arrives.
  settle_until([&] { return ipad_got(ipad, wireless::Bytes{6}) || ended; });
  EXPECT_TRUE(saw_state(Kind::Disconnected));
  EXPECT_FALSE(std::ranges::any_of(ipad.delivered, is_close));
  ipad.send_link(DatagramKind::Control, wireless::Bytes{6}); // the iPad answers with its own Revoke
  tessaline::testing::LogCapture log;
  run_until([&] { return ended; });
  EXPECT_TRUE(std::ranges::any_of(ipad.delivered, is_close));
  // The session waits at most one second for the answer, as the next test shows. Ending sooner
  // proves that the answer ended the wait and not the timeout.
  EXPECT_LT(clock.steady_now() - removed_at, 1s);
  EXPECT_EQ(error_text(seen), "");
  EXPECT_TRUE(log.lines().empty());

  // Counts the datagrams once the session is over and again after five quiet seconds. An equal
  // count means that no keep-alive or resend timer outlived the session.
  const auto datagrams = ipad.times_of(0).size();
  ASSERT_TRUE(time.advance(5s));
  EXPECT_EQ(ipad.times_of(0).size(), datagrams);
}

TEST_F(SessionFixture, AnIpadThatNeverAnswersTheRevokeCostsOneWarningAfterOneSecond) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  tessaline::testing::LogCapture log;
  const auto removed_at = clock.steady_now();
  command(SessionCommand::TrustRemoved{});
  // The iPad stays silent on purpose. The session must still be waiting at 999 ms and be finished
  // at exactly 1 s, with one warning in the log. The failed notice is not reported as an error and
  // no Close follows it.
  time.advance_past_limits(1s - 1ms);
  drain();
  EXPECT_FALSE(ended);
  time.advance_past_limits(1ms);
  drain();
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.steady_now() - removed_at, 1s);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning [wifi] could not notify forgotten iPad: wireless peer timed out"});
  EXPECT_EQ(error_text(seen), "");
  EXPECT_FALSE(std::ranges::any_of(ipad.delivered, is_close));
}

TEST_F(SessionFixture, AnIpadThatClosesInsteadOfAnsweringGetsNoClose) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  connect_trusted(ipad);
  command(SessionCommand::TrustRemoved{});
  settle_until([&] { return ipad_got(ipad, wireless::Bytes{6}) || ended; });
  tessaline::testing::LogCapture log;
  // A Close in place of the Revoke also ends the wait. The iPad has already left the link, so this
  // is no reason for a warning, and a Close in return would have no purpose.
  ipad.send_link(DatagramKind::Close, {});
  run_until([&] { return ended; });
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(std::ranges::any_of(ipad.delivered, is_close));
}

TEST_F(SessionFixture, TrustRemovedBeforeTheCommitIsAnsweredWithTheForgetNotice) {
  store_trusted_peer();
  // Marked before the start, so the handshake itself succeeds with the stored secret and the trust
  // commit is what refuses. The session then sends the Revoke where its Hello would have gone, and
  // it never reports Connected.
  lock->mark_trust_removed();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  start(service_for(ipad));
  settle_until([&] { return ipad_got(ipad, wireless::Bytes{6}) || ended; });
  ipad.send_link(DatagramKind::Control, wireless::Bytes{6});
  run_until([&] { return ended; });
  EXPECT_EQ(names(seen), (std::vector<std::string>{"Handshaking", "Disconnected"}));
  EXPECT_FALSE(ipad_got(ipad, receiver_hello)); // no application Hello for a forgotten iPad
}

// The advertisement is not authenticated: its wake is stored only by a trust commit after the handshake, so an
// authenticated iPad whose trust was removed before that commit leaves the stored wake as it was.
TEST_F(SessionFixture, AnAdvertisedWakeIsNotStoredWithoutTheTrustCommit) {
  store_trusted_peer(protocol::Wake{5, false, true});
  lock->mark_trust_removed();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  // Wake 9 is newer than the stored 5, so the reconnect is allowed and the handshake runs. Without
  // that, the unchanged wake at the end would prove nothing; the empty error text confirms that
  // the start was not cancelled.
  start(service_for(ipad, 9), WifiStartMode::Automatic);
  settle_until([&] { return ipad_got(ipad, wireless::Bytes{6}) || ended; });
  ipad.send_link(DatagramKind::Control, wireless::Bytes{6});
  run_until([&] { return ended; });
  EXPECT_EQ(error_text(seen), "");
  EXPECT_EQ(trust->peer(wireless::test::ipad_id).value()->wake, (protocol::Wake{5, false, true}));
}

// Returns the whole state, so a comparison covers both the text and the kind. Later errors
// overwrite earlier ones, and the result is empty if the session reported none.
std::optional<records::ConnectionState> last_error(const std::vector<SessionEvent>& seen) {
  std::optional<records::ConnectionState> last;
  for (const auto& event : seen)
    if (const auto* state = std::get_if<SessionEvent::State>(&event.variant); state && state->state.kind == Kind::Error)
      last = state->state;
  return last;
}

// The session's last error carries its cause's kind: a peer whose trust is gone, a reconnect the iPad's wake
// cancels and a version the iPad does not share are not retryable; another refused Hello and a failed handshake are.
TEST_F(SessionFixture, TheLastErrorCarriesItsKind) {
  using link::ErrorKind;
  using records::ConnectionState;
  {
    // This case needs a trust store without the iPad, so it must run before store_trusted_peer is
    // called further down.
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
    start(service_for(ipad), WifiStartMode::Automatic);
    run_until([&] { return ended; });
    EXPECT_EQ(last_error(seen), ConnectionState::error("Wireless trust was removed", ErrorKind::not_retryable));
  }
  struct Case {
    const char* name;
    wireless::Bytes payload;
    ErrorKind kind;
  };
  auto long_hello = tablet_hello_payload();
  long_hello.push_back(0);
  // All four give the same text, so only the kind tells them apart. Versions 1 and 3 lie on either
  // side of the accepted 2, and trying again would meet the same version. A wrong length or a zero
  // width may be gone at the next attempt.
  const Case hellos[] = {
      {"version 1", tablet_hello_payload(1), ErrorKind::not_retryable},
      {"version 3", tablet_hello_payload(3), ErrorKind::not_retryable},
      {"17 bytes", long_hello, ErrorKind::retryable},
      {"zero width", tablet_hello_payload(2, protocol::Side::Ipad, 0, 768), ErrorKind::retryable},
  };
  store_trusted_peer();
  for (const auto& c : hellos) {
    SCOPED_TRACE(c.name);
    next_case();
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
    start_until_delivered(ipad);
    ipad.send_link(DatagramKind::Control, c.payload);
    run_until([&] { return ended; });
    EXPECT_EQ(last_error(seen), ConnectionState::error("invalid Wi-Fi tablet Hello", c.kind));
  }
  {
    next_case();
    // Replaces the stored peer. With the last flag set, an advertised wake equal to the stored 5
    // cancels the start.
    store_trusted_peer(protocol::Wake{5, false, true});
    InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
    start(service_for(ipad, 5, false), WifiStartMode::Automatic);
    run_until([&] { return ended; });
    EXPECT_EQ(last_error(seen), ConnectionState::error("Wireless reconnect cancelled", ErrorKind::not_retryable));
  }
  {
    next_case();
    // With the last flag clear the start goes ahead, so the session gets as far as the iPad's bad
    // signature.
    store_trusted_peer(protocol::Wake{5, false, false});
    InProcessIpad ipad(io, clock, IpadBehaviour::BadSignature, wireless::test::stored_secret);
    start(service_for(ipad, 77), WifiStartMode::Automatic);
    run_until([&] { return ended; });
    EXPECT_EQ(last_error(seen), ConnectionState::error("invalid wireless handshake", ErrorKind::retryable));
  }
}

TEST(SessionFailure, PermissionDeniedOnTheSocketIsReportedAsNetworkAccessDenied) {
  // EACCES is the one system error here that gets its own wording for the user. A refused
  // connection keeps the text it was built with, and a timeout, which has no system error, gets
  // the fixed text of its kind.
  const auto denied =
      SessionFailure::from(wireless::WirelessError::io(std::error_code(EACCES, std::system_category())));
  EXPECT_EQ(reported_text(denied), "Wi-Fi network access denied");
  const auto refused =
      SessionFailure::from(wireless::WirelessError::io(std::error_code(ECONNREFUSED, std::system_category())));
  EXPECT_EQ(reported_text(refused), refused.text);
  EXPECT_EQ(reported_text(SessionFailure::from(wireless::WirelessError{wireless::WirelessErrorKind::Timeout, {}})),
            "wireless peer timed out");
  // The refused network stays until the user allows it; a refused connection may pass.
  EXPECT_EQ(denied.kind, link::ErrorKind::not_retryable);
  EXPECT_EQ(refused.kind, link::ErrorKind::retryable);
}

} // namespace
} // namespace tessaline::wifi::testing
