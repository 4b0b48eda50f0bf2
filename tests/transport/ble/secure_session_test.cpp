/*
 * Runs run_secure_session as a task on a local io_context and checks what it sends, reports and
 * ends with. A test seals a frame as the iPad, puts it into the input channel and runs the ready
 * handlers; the session's events then wait in the coordinator queue and its sealed writes on the
 * fake control characteristic, where the iPad's end opens them. Both directions of the sealed
 * channel count their frames, so frames have to be delivered in the order they were sealed and
 * writes opened in the order they were made. Timeouts and pings run on virtual time, which moves
 * only when a test advances it.
 */
#include "transport/ble/secure_session.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_gatt_tree.hpp"
#include "tests/transport/ble/secure_ipad.hpp"
#include "tests/transport/ble/worker_channels.hpp"
#include "transport/core/overlay.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/protocol/ping_message.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using protocol::ControlKind;
using protocol::InnerMessage;
using testing::Bytes;
using testing::hello_payload;
using testing::pen_record;
using testing::run_ready;
using testing::spawn;
using transport::TransportError;
using transport::TransportEvent;
using Lines = std::vector<std::string>;

constexpr std::string_view ipad_name = "Studio iPad";

// The last byte is not simply the number of credits: the session logs 10 for 0x0A but 8 for 0x01.
Bytes credit(std::uint8_t last) {
  Bytes out(protocol::event_credit_prefix.begin(), protocol::event_credit_prefix.end());
  out.push_back(last);
  return out;
}

// The stamp counts milliseconds of virtual time since the rig was built, so the ping sent at the
// start is ping_at(0) and the one five seconds later ping_at(5000).
Bytes ping_at(std::uint64_t millis) {
  const auto stamp = protocol::encode_ping(millis);
  return Bytes(stamp.begin(), stamp.end());
}

// One acknowledgement answers a whole batch and looks the same for one record, for four and for a
// batch that was dropped.
const InnerMessage event_ack{ControlKind::EventAck, {0x01}};

// One session against a fake control characteristic, the iPad's end of its sealed channel and virtual time.
struct Rig : testing::WorkerChannels {
  asio::io_context io;
  std::shared_ptr<transport::OverlayPublisher> overlay = std::make_shared<transport::OverlayPublisher>();
  std::shared_ptr<protocol::MemoryTrustStore> trust = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  // Built from overlay, which therefore has to be declared above it: members are initialised in
  // the order of their declaration.
  WorkerContext context = context_with(overlay);
  testing::FakeGattTree tree{event_characteristic_uuid, control_characteristic_uuid};
  GattLink link;
  std::pair<channels::Sender<ControlInput>, channels::Receiver<ControlInput>> control =
      channels::unbounded<ControlInput>();
  // Bounded, unlike the control channel, so a value can be turned away when the session does not
  // read; deliver() checks for that.
  std::pair<channels::Sender<Bytes>, channels::Receiver<Bytes>> input = channels::bounded<Bytes>(event_input_capacity);
  testing::SecureIpad ipad;
  // Uses the receiver half of ipad, so ipad has to come first. Frames a test adds to early_frames
  // count only if they are added before start().
  AuthenticatedSession authenticated{ipad.receiver, {}};
  GattSessionRequest request{0xA1B2C3D4E5F6, 1, std::string(ipad_name), "ble-id:ipad", testing::ipad_peer_id, {}};
  // Null until start(), then an empty optional while the session runs, and filled once it has
  // returned.
  std::shared_ptr<std::optional<TransportResult<void>>> result;
  // Index of the first write that has not been opened yet. It keeps a write from being opened
  // twice, which the frame count of the sealed channel would not allow.
  std::size_t writes_seen = 0;

  // The stored peer shares id and endpoint with the request but has another name. That tells the
  // two sources apart: Connected carries the request's name, TrustRevoked the stored one.
  Rig() {
    tree.control->accepts_writes = true;
    link.control.characteristic = tree.control;
    protocol::StoredPeer peer;
    peer.peer_id = testing::ipad_peer_id;
    peer.name = "Anna's iPad";
    peer.endpoint = "ble-id:ipad";
    EXPECT_TRUE(trust->save_peer(peer));
  }

  ~Rig() {
    // Whatever still runs is told to stop, so no task is left waiting.
    if (result && !result->has_value()) {
      // The session has to finish inside the destructor body, while the channels, the
      // characteristic and the other members it works with still exist.
      retire.first.send(time->now());
      run_ready(io);
    }
  }

  // Returns when no handler is ready any more. By then the early frames are handled and the first
  // ping is written, so changes to request or authenticated have to be made before this call.
  void start() {
    result =
        spawn(io, run_secure_session(SecureSessionInput{
                      authenticated, link, SessionReceivers{input.second, control.second}, request, context, trust}));
    run_ready(io);
  }

  // Each call seals a new frame and so uses up a sequence number. A frame that is sealed but not
  // delivered would make the session refuse the next one.
  void send(ControlKind kind, const Bytes& payload = {}) { deliver(ipad.notification(kind, payload)); }
  // Takes the raw characteristic value including its kind byte, which lets tests send unsealed or
  // damaged values. Running the handlers after each value gives the session the chance to empty
  // the bounded channel before the next one.
  void deliver(Bytes value) {
    ASSERT_EQ(input.first.try_send(std::move(value)), channels::TrySend::Sent);
    run_ready(io);
  }
  // The clock moves first and the handlers run afterwards, so a timer that falls due exactly at
  // the end of the step has fired when this returns.
  void advance(std::chrono::steady_clock::duration step) {
    time->advance(step);
    run_ready(io);
  }

  // False before start() as well as after the end.
  bool running() const { return result && !result->has_value(); }
  // An unfinished session is reported as an error, so a test that expects an ending fails with
  // "still running" instead of reading an empty optional.
  TransportResult<void> outcome() const {
    if (!result || !result->has_value())
      return transport::transport_error("still running");
    return **result;
  }
  // Folds the three states into one string, so a single comparison covers running, a normal end
  // and an error, and shows the actual reason when it fails.
  std::string ending() const {
    auto ended = outcome();
    return ended ? std::string("ended normally") : ended.error().message();
  }

  // The receiver's sealed writes since the last look, opened in order.
  std::vector<InnerMessage> written() {
    std::vector<InnerMessage> out;
    for (; writes_seen < tree.control->writes.size(); ++writes_seen) {
      const auto& [value, option] = tree.control->writes[writes_seen];
      // The session's writes on this characteristic must not ask for a response; the check applies
      // to each write any test looks at.
      EXPECT_EQ(option, platform::GattWriteOption::without_response);
      out.push_back(ipad.open(value));
    }
    return out;
  }
  // The writes without the pings of the 5-second timer.
  std::vector<InnerMessage> written_besides_pings() {
    auto all = written();
    // Credit requests are of kind Ping too. The payload size separates them: a timer ping carries
    // exactly the 8-byte stamp, so the requests stay in the list.
    std::erase_if(all, [](const InnerMessage& m) { return m.kind == ControlKind::Ping && m.payload.size() == 8; });
    return all;
  }

  // Empties the coordinator queue, so a later call returns only what has been reported since. A
  // test that does not call it lets the queue fill up.
  std::vector<TransportEvent> taken_events() {
    std::vector<TransportEvent> out;
    while (auto event = events.receiver.try_recv())
      out.push_back(std::move(*event));
    return out;
  }

  // Starts the session and has the iPad say Hello; the events and writes that brings are taken.
  void start_after_hello(std::uint8_t flags = 0x08) {
    start();
    send(ControlKind::Hello, hello_payload(3, 2732, 2048, flags));
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // a session that has already ended.
    ASSERT_TRUE(running()) << ending();
    taken_events();
    written();
  }
};

// Compared as a sequence, so the order counts: surface, peer, then connected. The size is the
// default of hello_payload(), so the list fits only a Hello sent with that size.
const std::vector<TransportEvent> hello_events = {
    TransportEvent{TransportEvent::Surface{2732, 2048}},
    TransportEvent{TransportEvent::AuthenticatedPeer{testing::ipad_peer_id}},
    TransportEvent{TransportEvent::Connected{std::string(ipad_name)}},
};

TEST(SecureSession, EarlyFramesAreHandledFirstInTheirOrderThenPingsStart) {
  Rig r;
  tessaline::testing::LogCapture log;
  // Early frames are kept without the Secure kind byte, hence seal() and not notification(). They
  // are sealed in the order they are stored, Hello first, since the session opens them in that
  // order.
  r.authenticated.early_frames.push_back(r.ipad.seal(ControlKind::Hello, hello_payload()));
  r.authenticated.early_frames.push_back(r.ipad.seal(ControlKind::Events, pen_record(0.25f, 0.5f, 1)));
  r.start();
  ASSERT_TRUE(r.running()) << r.ending();

  auto expected = hello_events;
  protocol::PenEvent pen;
  pen.x = 0.25f;
  pen.y = 0.5f;
  pen.flags = 1;
  pen.tick = 1;
  // The batch holds a single record, which is therefore also the one that ends it.
  expected.push_back(TransportEvent{TransportEvent::Pen{pen, true}});
  EXPECT_EQ(r.taken_events(), expected);
  // The credit r.request and the batch's acknowledgement come before the first ping, which goes out at once.
  EXPECT_EQ(r.written(),
            (std::vector<InnerMessage>{{ControlKind::Ping, credit(0x0A)}, event_ack, {ControlKind::Ping, ping_at(0)}}));
  // The log line repeats the size and pencil type from the Hello, so it also shows that the early
  // frame was decoded and not merely skipped.
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [bluetooth] Hello complete: iPad 2732x2048, pencil=Pencil2"),
            lines.end());

  // Then the link is read: the next frame carries on from the early ones.
  r.send(ControlKind::DeviceInfo,
         Bytes{'[', '"', 'i', 'P', 'a', 'd', '8', ',', '1', '1', '"', ',', '2', '5', '6', ']'});
  // The payload spells ["iPad8,11",256], and its first element becomes the model identifier. The
  // two early frames used sequence numbers 0 and 1, so this frame with number 2 opens only if the
  // session kept counting from them.
  auto device = r.taken_events();
  ASSERT_EQ(device.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<TransportEvent::Device>(device[0].variant));
  EXPECT_EQ(std::get<TransportEvent::Device>(device[0].variant).info.model_identifier, "iPad8,11");
}

TEST(SecureSession, TheHelloIsTakenOnlyAsVersion3FromAnIpadWithASurface) {
  struct Case {
    std::string name;
    Bytes payload;
    std::string ending; // empty: accepted
  };
  Bytes bad_magic = hello_payload();
  // Only the first byte changes; the length stays right, so the magic is the one thing that can be
  // refused.
  bad_magic[0] = 'X';
  Bytes fifteen_bytes = hello_payload();
  fifteen_bytes.pop_back();
  // A Hello of the right version that fails on size, side or excess length ends with the same
  // mismatch text, which then names v3 on both sides. A frame that is too short or has a bad magic
  // gets a decoding error instead.
  const std::string mismatch_v3 = "Bluetooth version mismatch (iPad v3, Windows v3) — update Tessaline on both devices";
  const std::vector<Case> cases = {
      {"accepted", hello_payload(), ""},
      {"version 2", hello_payload(2),
       "Bluetooth version mismatch (iPad v2, Windows v3) — update Tessaline on both devices"},
      {"width 0", hello_payload(3, 0, 2048), mismatch_v3},
      {"height 0", hello_payload(3, 2732, 0), mismatch_v3},
      {"from the receiver's side", hello_payload(3, 2732, 2048, 0, protocol::Side::Receiver), mismatch_v3},
      {"17 bytes", testing::joined({hello_payload(), Bytes{0}}), mismatch_v3},
      {"15 bytes", fifteen_bytes, "protocol: frame truncated: expected at least 16 bytes, got 15"},
      {"bad magic", bad_magic, "protocol: bad magic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused Hello ends the session and an accepted one may come only once, so each case needs
    // a rig of its own.
    Rig r;
    r.start();
    r.send(ControlKind::Hello, c.payload);
    if (c.ending.empty()) {
      EXPECT_TRUE(r.running()) << r.ending();
      EXPECT_EQ(r.taken_events(), hello_events);
      // A second Hello is one too many.
      r.send(ControlKind::Hello, c.payload);
      EXPECT_EQ(r.ending(), "duplicate secure Bluetooth Hello");
    } else {
      EXPECT_EQ(r.ending(), c.ending);
      // Nothing may be reported before the whole Hello has passed; otherwise the coordinator would
      // learn of a surface or a peer that was then refused.
      EXPECT_TRUE(r.taken_events().empty());
    }
  }
}

TEST(SecureSession, TheCreditRequestFollowsTheHelloFlagsAndItsEchoIsLogged) {
  struct Case {
    std::uint8_t flags;
    std::uint8_t last;
    std::string echoed;
  };
  // Only bit 0x08 of the flags decides. 0xF7 has all the other bits set and still leads to the
  // same request as 0x00.
  const Case cases[] = {{0x08, 0x0A, "debug [bluetooth] event credit request echoed: 10"},
                        {0xF7, 0x01, "debug [bluetooth] event credit request echoed: 8"},
                        {0x00, 0x01, "debug [bluetooth] event credit request echoed: 8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Rig r;
    tessaline::testing::LogCapture log;
    r.start();
    r.send(ControlKind::Hello, hello_payload(3, 2732, 2048, c.flags));
    // Exactly one request follows the Hello. The timer pings are left out here because the first
    // of them went out at the start.
    EXPECT_EQ(r.written_besides_pings(), (std::vector<InnerMessage>{{ControlKind::Ping, credit(c.last)}}));
    r.send(ControlKind::Pong, credit(c.last));
    r.send(ControlKind::Pong, credit(c.last)); // no longer pending
    const auto lines = log.lines();
    // The second echo is neither logged nor treated as an error: the count stays at one and the
    // session keeps running.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.echoed), 1);
    EXPECT_TRUE(r.running()) << r.ending();
  }
}

TEST(SecureSession, SilenceEndsTheSessionAfter10sBeforeTheHelloAnd15sAfterIt) {
  struct Case {
    std::string name;
    bool hello;
    std::chrono::steady_clock::duration limit;
    std::string ending;
  };
  // The ping written at the start does not count as activity, since the first case still ends 10 s
  // after that start.
  const Case cases[] = {{"before the Hello", false, 10s, "Bluetooth Hello timed out"},
                        {"after the Hello", true, 15s, "Bluetooth peer activity timed out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.hello)
      r.start_after_hello();
    else
      r.start();
    // Stopping one nanosecond short pins the limit from both sides: 10 s minus 1 ns is still fine,
    // 10 s exactly is too late.
    r.advance(c.limit - 1ns);
    EXPECT_TRUE(r.running()) << r.ending();
    r.advance(1ns);
    EXPECT_EQ(r.ending(), c.ending);
  }
}

TEST(SecureSession, EveryHandledFrameRenewsTheActivityDeadline) {
  Rig r;
  r.start_after_hello();
  r.advance(14s);
  r.send(ControlKind::Pong, ping_at(0)); // 14 s old: no round trip, but the iPad is there
  EXPECT_TRUE(r.taken_events().empty());
  // Without the renewal at 14 s the old deadline would pass one second into this step. With it,
  // the session lasts until 14 s + 15 s = 29 s.
  r.advance(15s - 1ns);
  EXPECT_TRUE(r.running()) << r.ending();
  r.advance(1ns);
  EXPECT_EQ(r.ending(), "Bluetooth peer activity timed out");
}

TEST(SecureSession, PingsGoOutEvery5sAndFreshPongsGiveTheRoundTrip) {
  Rig r;
  r.start();
  // The first ping does not wait for the Hello or for the timer's first interval.
  EXPECT_EQ(r.written(), (std::vector<InnerMessage>{{ControlKind::Ping, ping_at(0)}}));
  r.advance(5s - 1ns);
  EXPECT_TRUE(r.written().empty());
  r.advance(1ns);
  EXPECT_EQ(r.written(), (std::vector<InnerMessage>{{ControlKind::Ping, ping_at(5000)}}));
  // A Pong before the Hello would end the session, so the Hello has to come before the cases
  // below.
  r.send(ControlKind::Hello, hello_payload());
  r.taken_events();

  struct Case {
    std::chrono::milliseconds age;
    bool counted;
  };
  // An age counts from above 0 up to and including 5000 ms. The ages add up to 16031 ms, more than
  // the 15 s of allowed silence, and the session lasts only because each Pong renews the deadline,
  // even one that gives no round trip.
  const Case cases[] = {{30ms, true}, {5000ms, true}, {5001ms, false}, {6000ms, false}, {0ms, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age.count());
    // Read before the clock moves, so the stamp is exactly c.age old when the Pong arrives.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(r.time->elapsed());
    r.advance(c.age);
    r.send(ControlKind::Pong, ping_at(static_cast<std::uint64_t>(now.count())));
    const auto taken = r.taken_events();
    if (c.counted) {
      EXPECT_EQ(taken, (std::vector<TransportEvent>{
                           TransportEvent{TransportEvent::Latency{static_cast<double>(c.age.count())}}}));
    } else {
      EXPECT_TRUE(taken.empty());
    }
  }
  EXPECT_TRUE(r.running()) << r.ending();
}

TEST(SecureSession, BatchesBecomePenEventsAndAreAcknowledgedEvenWhenDropped) {
  Rig r;
  tessaline::testing::LogCapture log;
  r.start_after_hello();
  // Keeps its tick of 3, so the record would show up among the ticks if it were let through.
  Bytes malformed = pen_record(0.5f, 0.5f, 3);
  malformed[0] = 0x00;
  struct Case {
    std::string name;
    Bytes payload;
    std::vector<std::uint32_t> ticks; // of the pen r.events, in order
    std::string warning;              // empty: none
  };
  // A record is 24 bytes, so 120 bytes are five whole records and are still refused: the size
  // check limits the number of records as well as asking for whole ones. 25 bytes is one byte more
  // than a record.
  const std::vector<Case> cases = {
      {"four records",
       testing::joined({pen_record(0.1f, 0.1f, 1), pen_record(0.2f, 0.2f, 2), pen_record(0.3f, 0.3f, 3),
                        pen_record(0.4f, 0.4f, 4)}),
       {1, 2, 3, 4},
       ""},
      {"a malformed record among them",
       testing::joined({pen_record(0.1f, 0.1f, 5), malformed}),
       {5},
       "warning [bluetooth] dropping malformed event record: bad magic"},
      {"120 bytes", Bytes(120, 0), {}, "warning [bluetooth] dropping event batch with invalid size 120"},
      {"25 bytes", Bytes(25, 0), {}, "warning [bluetooth] dropping event batch with invalid size 25"},
      {"empty", Bytes{}, {}, "warning [bluetooth] dropping event batch with invalid size 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one session, which also shows that a dropped batch does not disturb those
    // after it. The log is cleared so that a warning can only come from the current case.
    log.clear();
    r.send(ControlKind::Events, c.payload);
    std::vector<std::uint32_t> ticks;
    const auto taken = r.taken_events();
    for (std::size_t i = 0; i < taken.size(); ++i) {
      const auto* pen = std::get_if<TransportEvent::Pen>(&taken[i].variant);
      ASSERT_NE(pen, nullptr);
      ticks.push_back(pen->event.tick);
      // The mark belongs to the last record that was reported, not the last one sent. In the batch
      // that ends with the malformed record, the record with tick 5 carries it.
      EXPECT_EQ(pen->ends_batch, i + 1 == taken.size());
    }
    EXPECT_EQ(ticks, c.ticks);
    // The acknowledgement is owed for a refused batch too, and there is exactly one for each batch
    // whatever the number of records.
    EXPECT_EQ(r.written_besides_pings(), std::vector<InnerMessage>{event_ack});
    const auto lines = log.lines();
    if (!c.warning.empty()) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.warning), lines.end());
    }
    EXPECT_TRUE(r.running()) << r.ending();
  }
}

TEST(SecureSession, AFullCoordinatorQueueDropsPenRecordsAndWarnsAtPowersOfTwo) {
  Rig r;
  tessaline::testing::LogCapture log;
  r.start_after_hello();
  // The queue fills up: the coordinator does not read.
  for (std::uint32_t tick = 0; tick < transport::event_channel_capacity; ++tick)
    r.send(ControlKind::Events, pen_record(0.5f, 0.5f, tick));
  // Takes the acknowledgements of the filling batches, so the last check counts only those of the
  // five batches that follow.
  r.written();
  // Other tests in the same process may already have raised this count, so only the difference can
  // be checked.
  const std::uint64_t before = dropped_bluetooth_moves();
  constexpr std::uint32_t batches = 5;
  for (std::uint32_t batch = 0; batch < batches; ++batch)
    r.send(ControlKind::Events, testing::joined({pen_record(0.1f, 0.1f, 100), pen_record(0.2f, 0.2f, 101),
                                                 pen_record(0.3f, 0.3f, 102), pen_record(0.4f, 0.4f, 103)}));
  const std::uint64_t after = dropped_bluetooth_moves();
  // Each record counts on its own: 5 batches of 4 records make 20 drops.
  EXPECT_EQ(after - before, batches * 4);
  // One count for the whole process: the warnings fall on its powers of two, whoever dropped before.
  Lines expected;
  // Starting from 0, the counts 1 to 20 give warnings at 1, 2, 4, 8 and 16. Starting from 20, the
  // counts 21 to 40 give a single one at 32.
  for (std::uint64_t count = before + 1; count <= after; ++count)
    if (std::has_single_bit(count))
      expected.push_back(
          fmt::format("warning [bluetooth] coordinator queue full, dropped {} moves since startup", count));
  Lines warnings;
  for (const auto& line : log.lines())
    if (line.find("coordinator queue full") != std::string::npos)
      warnings.push_back(line);
  EXPECT_EQ(warnings, expected);
  // Every batch is still acknowledged, and the session goes on.
  EXPECT_EQ(r.written_besides_pings(), std::vector<InnerMessage>(batches, event_ack));
  EXPECT_TRUE(r.running()) << r.ending();
}

TEST(SecureSession, AClosedCoordinatorQueueEndsTheSession) {
  Rig r;
  r.start_after_hello();
  // Assigning a new receiver destroys the old one, which closes the channel the session sends to.
  // Unlike a full queue, which only costs records, this is an error.
  r.events.receiver = channels::bounded<TransportEvent>(1).second; // the coordinator let go of its end
  r.send(ControlKind::Events, pen_record(0.5f, 0.5f, 1));
  EXPECT_EQ(r.ending(), "transport event receiver closed");
}

TEST(SecureSession, InputBeforeTheHelloIsRefused) {
  // Even a Disconnect is refused at this point. A Revoke is not in the list because the session
  // accepts it before the Hello, as a later test shows.
  const std::pair<ControlKind, Bytes> frames[] = {{ControlKind::Events, pen_record(0.5f, 0.5f, 1)},
                                                  {ControlKind::DeviceInfo, Bytes{'{', '}'}},
                                                  {ControlKind::Pong, ping_at(0)},
                                                  {ControlKind::Disconnect, {}}};
  for (const auto& [kind, payload] : frames) {
    SCOPED_TRACE(protocol::control_kind_name(kind));
    Rig r;
    r.start();
    r.send(kind, payload);
    EXPECT_EQ(r.ending(), "Bluetooth metadata arrived before the secure Hello");
    EXPECT_TRUE(r.taken_events().empty());
  }
}

TEST(SecureSession, AFrameThatWasReplayedReorderedCutOrAlteredEndsTheSessionUnused) {
  struct Case {
    std::string name;
    // Each function gets the rig's own iPad, because only frames sealed with that state continue
    // the count the session expects.
    std::function<std::vector<Bytes>(testing::SecureIpad&)> frames; // sealed, in the order they arrive
    std::string ending;
  };
  const Bytes batch = pen_record(0.5f, 0.5f, 9);
  // The Hello took sequence number 0, so the first frame sealed here carries 1. Replayed: 1 is
  // accepted, 2 is expected next and 1 comes again. Reordered: 2 arrives while 1 is still
  // expected.
  const std::vector<Case> cases = {
      {"replayed",
       [&](testing::SecureIpad& peer) {
         Bytes first = peer.seal(ControlKind::Events, batch);
         return std::vector<Bytes>{first, first};
       },
       "secure Bluetooth link: unexpected sequence: expected 2, got 1"},
      {"reordered",
       [&](testing::SecureIpad& peer) {
         Bytes first = peer.seal(ControlKind::Events, batch);
         Bytes second = peer.seal(ControlKind::Events, batch);
         return std::vector<Bytes>{second, first};
       },
       "secure Bluetooth link: unexpected sequence: expected 1, got 2"},
      {"cut short",
       [&](testing::SecureIpad& peer) {
         Bytes frame = peer.seal(ControlKind::Events, batch);
         frame.pop_back();
         return std::vector<Bytes>{frame};
       },
       "secure Bluetooth link: authentication failed"},
      {"cut to a stub",
       [&](testing::SecureIpad&) {
         // Too short to be a sealed frame at all, so it is refused for its length and not for
         // failed authentication.
         return std::vector<Bytes>{Bytes{0, 0, 0}};
       },
       "secure Bluetooth link: truncated secure frame"},
      {"one bit flipped",
       [&](testing::SecureIpad& peer) {
         Bytes frame = peer.seal(ControlKind::Events, batch);
         // A single changed bit is enough for the authentication to fail, though length and kind
         // byte are right.
         frame[12] ^= 0x10;
         return std::vector<Bytes>{frame};
       },
       "secure Bluetooth link: authentication failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.start_after_hello();
    for (Bytes frame : c.frames(r.ipad)) {
      // seal() leaves out the kind byte; without it the value would not be taken for a sealed
      // frame.
      frame.insert(frame.begin(), static_cast<std::uint8_t>(ControlKind::Secure));
      r.deliver(frame);
    }
    EXPECT_EQ(r.ending(), c.ending);
    // Only what came before the bad frame reached the coordinator.
    for (const auto& event : r.taken_events())
      EXPECT_EQ(std::get<TransportEvent::Pen>(event.variant).event.tick, 9u);
    const auto acks = r.written_besides_pings();
    // Only the replayed case has a good frame before the bad one, so one acknowledgement is the
    // most there can be.
    EXPECT_LE(acks.size(), 1u);
  }
}

TEST(SecureSession, AnIpadThatRevokesTrustLosesItsRecordAndIsAnswered) {
  Rig r;
  r.start();
  // Sent without a Hello before it: the iPad can withdraw its trust as soon as the sealed channel
  // stands.
  r.send(ControlKind::Revoke);
  ASSERT_FALSE(r.running());
  ASSERT_FALSE(r.outcome());
  EXPECT_EQ(r.outcome().error(), TransportError{TransportError::BluetoothPairingCancelled{}});
  // The outer dereference opens the result of the lookup; the empty optional inside means that the
  // record is gone.
  EXPECT_EQ(*r.trust->peer(testing::ipad_peer_id), std::optional<protocol::StoredPeer>{});
  EXPECT_EQ(r.taken_events(), (std::vector<TransportEvent>{TransportEvent{
                                  TransportEvent::TrustRevoked{std::string("Anna's iPad"), testing::ipad_peer_id}}}));
  EXPECT_EQ(r.written_besides_pings(), (std::vector<InnerMessage>{{ControlKind::Revoke, {}}}));
}

TEST(SecureSession, APeerDisconnectEndsTheSessionNormally) {
  Rig r;
  tessaline::testing::LogCapture log;
  r.start_after_hello();
  r.send(ControlKind::Disconnect);
  // The same kind with a payload is an error, as the next test shows.
  EXPECT_EQ(r.ending(), "ended normally");
  EXPECT_EQ(log.lines().back(), "info [bluetooth] peer closed session, resuming discovery after cleanup");
}

TEST(SecureSession, FramesOutsideTheProtocolEndTheSession) {
  struct Case {
    std::string name;
    std::function<void(Rig&)> act;
    std::string ending;
  };
  // The cases go from well-sealed frames of a kind or shape the session does not take, over values
  // that are not sealed, to what comes through the control channel and a closed input. Each needs
  // a fresh rig since each ends its session.
  const std::vector<Case> cases = {
      {"a Revoke with a payload", [](Rig& r) { r.send(ControlKind::Revoke, Bytes{1}); },
       "unexpected secure Bluetooth frame Revoke"},
      {"a Disconnect with a payload", [](Rig& r) { r.send(ControlKind::Disconnect, Bytes{1}); },
       "unexpected secure Bluetooth frame Disconnect"},
      {"a sealed ActiveArea",
       [](Rig& r) {
         r.send(ControlKind::ActiveArea, Bytes{'{', '}'});
       },
       "unexpected secure Bluetooth frame ActiveArea"},
      {"an unsealed batch",
       [](Rig& r) {
         r.deliver(Bytes{0x02, 0xE1});
       },
       "unencrypted Bluetooth input arrived after pairing"},
      {"an unsealed Hello", [](Rig& r) { r.deliver(Bytes{0x01}); }, "unexpected Bluetooth event notification Hello"},
      {"an empty value", [](Rig& r) { r.deliver(Bytes{}); }, "empty Bluetooth characteristic value"},
      {"kind 0", [](Rig& r) { r.deliver(Bytes{0x00}); }, "unknown Bluetooth frame type 0"},
      {"kind 16",
       [](Rig& r) {
         r.deliver(Bytes{0x10, 1});
       },
       "unknown Bluetooth frame type 16"},
      {"a control value",
       [](Rig& r) {
         // Goes into the control channel directly, so the handlers have to be run by hand. The 3
         // bytes in the message include the kind byte 0x09.
         r.control.first.try_send(ControlInput{ControlInput::Value{{0x09, 1, 2}}});
         run_ready(r.io);
       },
       "unexpected Bluetooth control notification after pairing: PairingResponse of 3 bytes"},
      {"the device disconnected",
       [](Rig& r) {
         r.control.first.try_send(ControlInput{ControlInput::Disconnected{}});
         run_ready(r.io);
       },
       "iPad disconnected from Bluetooth"},
      {"a problem the radio reported",
       [](Rig& r) {
         // The reported text becomes the session's error unchanged.
         r.control.first.try_send(ControlInput{ControlInput::Problem{std::string(input_overflow_text)}});
         run_ready(r.io);
       },
       std::string(input_overflow_text)},
      {"the notification channel closed",
       [](Rig& r) {
         // Overwriting the sender destroys it, and with no sender left the session finds its input
         // closed.
         r.input.first = channels::bounded<Bytes>(1).first;
         run_ready(r.io);
       },
       "Bluetooth notification channel closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.start_after_hello();
    c.act(r);
    EXPECT_EQ(r.ending(), c.ending);
  }
}

TEST(SecureSession, ForgettingThisIpadRevokesIt) {
  Rig r;
  r.start_after_hello();
  // Actions for someone else are not this session's business.
  r.actions.send(BluetoothPairingAction{BluetoothPairingAction::Forget{protocol::PeerId{}}});
  r.actions.send(BluetoothPairingAction{BluetoothPairingAction::Confirm{"attempt"}});
  run_ready(r.io);
  EXPECT_TRUE(r.running()) << r.ending();
  r.actions.send(BluetoothPairingAction{BluetoothPairingAction::Forget{testing::ipad_peer_id}});
  run_ready(r.io);
  // Ends just as when the iPad itself revokes: the record is removed, TrustRevoked is reported and
  // an empty Revoke is written to the iPad.
  EXPECT_EQ(r.outcome().error(), TransportError{TransportError::BluetoothPairingCancelled{}});
  EXPECT_FALSE(*r.trust->peer(testing::ipad_peer_id));
  EXPECT_EQ(r.taken_events(), (std::vector<TransportEvent>{TransportEvent{
                                  TransportEvent::TrustRevoked{std::string("Anna's iPad"), testing::ipad_peer_id}}}));
  EXPECT_EQ(r.written_besides_pings(), (std::vector<InnerMessage>{{ControlKind::Revoke, {}}}));
}

TEST(SecureSession, AQueryLetsTheIpadGoAndAnswersTrue) {
  Rig r;
  r.start_after_hello();
  auto [reply, answer] = channels::oneshot<bool>();
  r.actions.send(BluetoothPairingAction{
      BluetoothPairingAction::Query{std::make_shared<channels::OneshotSender<bool>>(std::move(reply))}});
  run_ready(r.io);
  EXPECT_EQ(r.ending(), "ended normally");
  // The answer has to have arrived and to be true; a reply that is still pending would not compare
  // equal.
  EXPECT_EQ(answer.poll(), std::optional<std::optional<bool>>(true));
  EXPECT_EQ(r.written_besides_pings(), (std::vector<InnerMessage>{{ControlKind::Disconnect, {}}}));
  // Unlike Forget, a query leaves the pairing in place: the iPad is sent a Disconnect and no
  // Revoke, and its record stays.
  EXPECT_TRUE(*r.trust->peer(testing::ipad_peer_id));
}

TEST(SecureSession, TheOverlayIsServedOnlyAfterTheHello) {
  Rig r;
  r.start();
  protocol::ActiveArea area;
  area.ipad_region = {0, 0, 0.5, 1};
  area.host_name = "STUDIO";
  // The session is already running here, so it is the missing Hello that makes publishing fail.
  auto early = transport::publish_active_area(*r.overlay, area);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "no iPad overlay session is active");
  r.send(ControlKind::Hello, hello_payload());
  // Takes the credit request that follows the Hello, so that the comparison below sees only the
  // overlay record.
  r.written();
  ASSERT_TRUE(transport::publish_active_area(*r.overlay, area));
  run_ready(r.io);
  auto body = protocol::build_active_area_body(area, true, 0);
  ASSERT_TRUE(body);
  EXPECT_EQ(r.written_besides_pings(), (std::vector<InnerMessage>{{ControlKind::ActiveArea, body->second}}));
  // Without a known PDU size the record goes without its optional texts.
  const std::string json(body->second.begin(), body->second.end());
  EXPECT_EQ(json.find("STUDIO"), std::string::npos);
}

TEST(SecureSession, AStopEndsTheSessionNormally) {
  Rig r;
  r.start_after_hello();
  // The deadline lies 300 ms ahead and the clock is not advanced, so the session ends on the stop
  // itself and does not wait for the deadline.
  r.retire.first.send(r.time->now() + 300ms);
  run_ready(r.io);
  EXPECT_EQ(r.ending(), "ended normally");
}

TEST(SecureSession, ADirectedWakeIsKeptOnlyOnceItsPeerSaidHello) {
  Rig r;
  // Has to be set before start(), which hands the request to the session.
  r.request.directed_wake = 7;
  r.start();
  EXPECT_FALSE((*r.trust->peer(testing::ipad_peer_id))->wake.compact);
  r.send(ControlKind::Hello, hello_payload());
  const auto stored = *r.trust->peer(testing::ipad_peer_id);
  // The 7 comes from the request. It was not in the store after the start alone, so a peer that
  // does not get as far as a Hello leaves its record without it.
  EXPECT_EQ(stored->wake, (protocol::Wake{7, true, false}));
}

} // namespace
} // namespace tessaline::ble
