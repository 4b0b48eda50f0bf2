/*
 * Drives one USB session end to end over a connected socket pair: the session runs on the near end
 * while the test plays the iPad on the far end, writing and reading framed messages. What the
 * session learns comes out as events on a channel, and its final result lands in a pending value.
 * Most tests start the session, exchange Hello, take the opening events in order, send frames and
 * read what they cause, then end the session and check its result. Time is a manual clock, so
 * limits are tested to the millisecond. Timings and the trust record must be set before the
 * session starts.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

#include "support/base64.hpp"
#include "support/virtual_time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usb_session.hpp"

namespace tessaline::usb {
namespace {

using protocol::ControlKind;
using testing::Pending;
using transport::TransportEvent;
using namespace std::chrono_literals;

// An error comes back as a value in the awaited tuple, so a failed write does not throw out of the
// coroutine.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Builds the 16-byte Hello with its two-byte fields low byte first: a width of 2732 (0x0AAC)
// becomes AC 0A. Bytes 7, 14 and 15 are nonzero, which lets a test see that the session's answer
// clears them instead of copying them.
std::vector<std::uint8_t> hello_bytes(std::uint16_t version, std::uint8_t side, std::uint16_t width,
                                      std::uint16_t height, std::uint8_t pencil = 2, std::uint8_t flags = 5) {
  std::vector<std::uint8_t> out = {'T',
                                   'S',
                                   'L',
                                   'N',
                                   static_cast<std::uint8_t>(version),
                                   static_cast<std::uint8_t>(version >> 8),
                                   side,
                                   0x77,
                                   static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(height >> 8),
                                   pencil,
                                   flags,
                                   0x66,
                                   0x55};
  return out;
}

// Shifting the bit pattern gives low byte first on any host: 0.5f is 0x3F000000 and becomes 00 00
// 00 3F.
void put_f32(std::vector<std::uint8_t>& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Builds one 24-byte record: a 4-byte head, three floats, two halves and the tick. A batch is such
// records back to back, so 48 bytes hold two and 50 bytes are no valid batch. The tests overwrite
// the first byte, 0xE1, with 0x00 to make a single record undecodable.
std::vector<std::uint8_t> pen_record(std::uint8_t type, float x, float y, float force, std::uint32_t tick) {
  std::vector<std::uint8_t> out = {0xE1, type, 0x01, 0x00};
  put_f32(out, x);
  put_f32(out, y);
  put_f32(out, force);
  out.insert(out.end(), {0x00, 0x3C, 0x00, 0x38}); // altitude 1.0, azimuth 0.5 as halves
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(tick >> (8 * i)));
  return out;
}

// Gives the eight-byte payload of a Ping or Pong, low byte first: 5,000 (0x1388) becomes 88 13 and
// six zeros.
std::vector<std::uint8_t> stamp_bytes(std::uint64_t stamp) {
  std::vector<std::uint8_t> out(8);
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  return out;
}

// Reverses stamp_bytes. A payload shorter than eight bytes makes at() throw; bytes after the
// eighth are ignored.
std::uint64_t stamp_of(const std::vector<std::uint8_t>& payload) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value |= static_cast<std::uint64_t>(payload.at(i)) << (8 * i);
  return value;
}

// The payload is taken by value so that it lives in the coroutine frame until the write is done.
// The socket is only referenced and must outlive the call.
asio::awaitable<bool> write_frame(asio::ip::tcp::socket& socket, ControlKind kind, std::vector<std::uint8_t> payload) {
  co_return (co_await write_peertalk_frame(socket, kind, payload)).has_value();
}

// Folds a read error and a read that ends without a frame into the same nullopt, so callers cannot
// tell the two apart.
asio::awaitable<std::optional<PeertalkFrame>> read_frame(asio::ip::tcp::socket& socket) {
  auto frame = co_await read_peertalk_frame(socket);
  if (!frame || !*frame)
    co_return std::nullopt;
  co_return **frame;
}

// The next frame of a kind, skipping Pings unless they are asked for.
asio::awaitable<std::optional<PeertalkFrame>> read_kind(asio::ip::tcp::socket& socket, ControlKind kind) {
  // Frames of every other kind are dropped here, not only Pings, so a test has to ask for kinds in
  // the order they arrive. The loop stops at the wanted kind or when no frame can be read.
  for (;;) {
    auto frame = co_await read_frame(socket);
    if (!frame || frame->kind() == kind)
      co_return frame;
  }
}

asio::awaitable<std::optional<TransportEvent>> next_event(channels::Receiver<TransportEvent>& events) {
  co_return co_await events.recv();
}

// Keeps a reference to the socket for as long as the session runs, so the pair must not be
// replaced before the result is in.
asio::awaitable<TransportResult<void>> session_on(asio::ip::tcp::socket& tunnel, UsbSessionContext context) {
  co_return co_await run_usb_session(tunnel, std::move(context));
}

const protocol::PeerSigningKey receiver_key = {7, 7, 7};

// Owns everything a session touches. The order of the members matters: the io_context comes first
// because the sockets, the virtual time and the pending result are built on it and must be
// destroyed before it, and the clock comes before the virtual time that moves it.
class UsbSessionTest : public ::testing::Test {
protected:
  asio::io_context io;
  testing::SocketPair pair = testing::make_socket_pair(io);
  transport::EventChannel channel = transport::make_event_channel();
  std::shared_ptr<protocol::MemoryTrustStore> store =
      std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{0xA0, 0xA1});
  // There is a single trust route, of mode 0. A command for another mode therefore finds no store
  // in which to write a hold.
  std::shared_ptr<UsbSharedState> shared =
      std::make_shared<UsbSharedState>(std::vector<UsbTrustRoute>{UsbTrustRoute{store, receiver_key, 0}});
  std::shared_ptr<transport::OverlayPublisher> overlay = std::make_shared<transport::OverlayPublisher>();
  // Every wait of the session is on this clock; it moves only through `time`.
  ManualClock clock;
  VirtualTime time{io, clock};
  crypto::DeterministicRandomSource random{3};
  Pending<TransportResult<void>> ended{io};
  UsbSessionTimings timings;
  std::optional<transport::TransportEvent::UsbTrustedRecord> trusted;

  // Copies the sink, timings and trust record into the context now, so later changes to those
  // members do not reach the running session. The clock and random source are passed by address
  // and stay shared. The session makes progress only while the io_context is being run, and its
  // result goes to `ended`.
  void start() {
    UsbSessionContext context{channel.sink, overlay, shared,  UsbDeviceEntry{"devicekey", 7},
                              trusted,      &clock,  &random, timings};
    asio::co_spawn(io, testing::keep_result(session_on(pair.near, std::move(context)), ended), asio::detached);
  }
  // Runs `work` to its end with the clock standing still.
  template <typename T> T run(asio::awaitable<T> work) { return testing::run_until_done(io, std::move(work), 5'000ms); }

  // The ASSERT macros need a void function and return only from this helper, so after a failed
  // write the test itself continues. Success means the bytes were written, not that the session
  // has handled them.
  void send(ControlKind kind, std::vector<std::uint8_t> payload) {
    ASSERT_TRUE(run(write_frame(pair.far, kind, std::move(payload))));
  }
  // A missing frame is recorded as a failure and an empty frame is returned, so the caller's next
  // checks still run on a valid object.
  PeertalkFrame expect_frame(ControlKind kind) {
    auto frame = run(read_kind(pair.far, kind));
    EXPECT_TRUE(frame) << "no frame of kind " << static_cast<int>(kind);
    return frame ? *frame : PeertalkFrame{};
  }
  // Takes the next event off the channel, whatever its kind, so each event a frame causes has to
  // be consumed before a later one can be checked.
  TransportEvent event() {
    auto next = run(next_event(channel.receiver));
    EXPECT_TRUE(next);
    return next ? *next : TransportEvent{};
  }
  // Waits for the session to end. To ask whether it has ended already, without waiting, the tests
  // look at `ended.value`.
  TransportResult<void> result() { return run(ended.wait()); }
  void advance(std::chrono::milliseconds step) {
    auto advanced = time.advance(step);
    ASSERT_TRUE(advanced) << advanced.error().message;
  }
  // One pen record: progress, and once its Pen event is out every frame sent before it has been handled.
  void send_marker(std::uint32_t tick) {
    send(ControlKind::Events, pen_record(1, 0.5f, 0.5f, 0.5f, tick));
    const auto pen = event();
    // The marker's event must be the very next one: an event left over from an earlier frame would
    // be read here instead and fail the test.
    ASSERT_TRUE(std::holds_alternative<TransportEvent::Pen>(pen.variant));
    EXPECT_EQ(std::get<TransportEvent::Pen>(pen.variant).event.tick, tick);
  }

  // Hello exchanged and the opening events taken.
  void open() {
    // Surface must come before Connected, and both are consumed here so that the next event()
    // belongs to whatever the test does next. Tests that change `timings` or `trusted` do so
    // before this call.
    start();
    send(ControlKind::Hello, hello_bytes(2, 0, 2732, 2048));
    expect_frame(ControlKind::Hello);
    EXPECT_EQ(event(), (TransportEvent{TransportEvent::Surface{2732, 2048}}));
    EXPECT_EQ(event(), (TransportEvent{TransportEvent::Connected{"iPad (USB)"}}));
  }
};

// Covers each way the opening can fail. In a case, `first` is the frame the iPad sends, if any,
// and `close` shuts its socket. With neither, the case is a silent iPad and has to run into the
// Hello limit.
TEST_F(UsbSessionTest, OpeningErrors) {
  struct Case {
    std::string name;
    std::optional<std::pair<ControlKind, std::vector<std::uint8_t>>> first;
    bool close;
    TransportError error;
  };
  const std::vector<Case> cases = {
      {"silent", std::nullopt, false, TransportError::other("iPad didn't respond — try replugging the cable")},
      {"closed", std::nullopt, true, TransportError::other("USB closed before Hello")},
      {"v3",
       std::pair{ControlKind::Hello, hello_bytes(3, 0, 2732, 2048)},
       false,
       {TransportError::UsbVersion{
           "Version mismatch (iPad USB v3, Windows USB v2) — update Tessaline on both devices"}}},
      {"side 1", std::pair{ControlKind::Hello, hello_bytes(2, 1, 2732, 2048)}, false,
       TransportError::other("USB peer is not an iPad")},
      {"no width", std::pair{ControlKind::Hello, hello_bytes(2, 0, 0, 2048)}, false,
       TransportError::other("USB peer is not an iPad")},
      {"no height", std::pair{ControlKind::Hello, hello_bytes(2, 0, 2732, 0)}, false,
       TransportError::other("USB peer is not an iPad")},
      {"17 bytes",
       [] {
         // Both the version and the length are wrong. The expected error is the one for a peer
         // that is not an iPad, so the length has to be judged before the version mismatch is
         // reported.
         auto bytes = hello_bytes(3, 0, 2732, 2048);
         bytes.push_back(0);
         return std::pair{ControlKind::Hello, bytes};
       }(),
       false, TransportError::other("USB peer is not an iPad")},
      {"ping first",
       std::pair{ControlKind::Ping, stamp_bytes(1)},
       false,
       {TransportError::UsbHandshake{"expected USB Hello, got Ping"}}},
      {"short hello",
       std::pair{ControlKind::Hello, std::vector<std::uint8_t>(15, 0)},
       false,
       {TransportError::UsbHandshake{"Bad handshake from iPad: frame truncated: expected at least 16 bytes, got 15"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case needs fresh sockets and a cleared result. Replacing the pair is possible because
    // result() has waited for the previous session, which held a reference to the old near end.
    pair = testing::make_socket_pair(io);
    ended.value.reset();
    start();
    if (test.first)
      send(test.first->first, test.first->second);
    if (test.close)
      pair.far.close();
    if (!test.first && !test.close) {
      // The iPad gets exactly the Hello limit.
      time.advance_past_limits(4'999ms);
      EXPECT_FALSE(ended.value);
      time.advance_past_limits(1ms);
    }
    EXPECT_EQ(result(), TransportResult<void>(std::unexpect, test.error));
  }
}

TEST_F(UsbSessionTest, BadFrameHeaderIsABadHandshake) {
  start();
  // These bytes go out raw, since write_frame would put a well-formed header in front of them. The
  // vector is passed by address and stays alive because run() returns only after the write.
  std::vector<std::uint8_t> header = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  run([](asio::ip::tcp::socket& socket, std::vector<std::uint8_t>* bytes) -> asio::awaitable<bool> {
    co_await asio::async_write(socket, asio::buffer(*bytes), use_tuple);
    co_return true;
  }(pair.far, &header));
  auto outcome = result();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(std::holds_alternative<TransportError::UsbHandshake>(outcome.error().variant));
  EXPECT_TRUE(outcome.error().message().starts_with("USB handshake: Bad handshake from iPad: "))
      << outcome.error().message();
}

TEST_F(UsbSessionTest, AnswersHelloWithTheIpadsHeaderAndForwardsEvents) {
  tessaline::testing::LogCapture log;
  start();
  // The pencil and flags values differ from the defaults of hello_bytes, so an answer built from
  // fixed values would not match.
  send(ControlKind::Hello, hello_bytes(2, 0, 2732, 2048, 3, 0x2D));
  const auto answer = expect_frame(ControlKind::Hello);
  auto expected = hello_bytes(2, 0, 2732, 2048, 3, 0x2D);
  // The answer repeats the iPad's fields but must have zeros in bytes 7, 14 and 15, which were
  // sent as 0x77, 0x66 and 0x55.
  expected[7] = expected[14] = expected[15] = 0;
  EXPECT_EQ(answer.payload, expected);
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Surface{2732, 2048}}));
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Connected{"iPad (USB)"}}));

  auto batch = pen_record(1, 0.25f, 0.5f, 0.75f, 1);
  const auto second = pen_record(0, 0.5f, 0.5f, 0.5f, 2);
  batch.insert(batch.end(), second.begin(), second.end());
  send(ControlKind::Events, batch);
  auto odd = batch;
  // Two records are 48 bytes, so this adds two zero bytes. The whole batch is dropped, including
  // its two good records, which is why ticks 1 and 2 show up only once below.
  odd.resize(50);
  send(ControlKind::Events, odd);
  auto with_bad = pen_record(1, 0.1f, 0.1f, 0.1f, 3);
  // Only this record is lost. The good one after it, tick 4, is still delivered, which gives the
  // ticks 1, 2, 4.
  with_bad[0] = 0x00;
  const auto good = pen_record(2, 0.3f, 0.3f, 0.0f, 4);
  with_bad.insert(with_bad.end(), good.begin(), good.end());
  send(ControlKind::Events, with_bad);
  send(ControlKind::Hello, hello_bytes(2, 0, 1, 1)); // ignored
  send(ControlKind::DeviceInfo, {});                 // undecodable: logged, session goes on
  const std::string info =
      R"({"modelIdentifier":"iPad13,4","storageGB":256,"batteryLevel":0.5,"isCharging":true,"osVersion":"17.2"})";
  send(ControlKind::DeviceInfo, std::vector<std::uint8_t>(info.begin(), info.end()));

  std::vector<std::uint32_t> ticks;
  for (int i = 0; i < 3; ++i) {
    auto pen = event();
    ASSERT_TRUE(std::holds_alternative<TransportEvent::Pen>(pen.variant));
    ticks.push_back(std::get<TransportEvent::Pen>(pen.variant).event.tick);
  }
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1, 2, 4}));
  // The valid DeviceInfo causes a second Connected, now with a model name, followed by Device. No
  // Surface of 1 by 1 comes before them, which shows that the repeated Hello had no effect.
  const auto named = event();
  ASSERT_TRUE(std::holds_alternative<TransportEvent::Connected>(named.variant));
  const std::string model_name = std::get<TransportEvent::Connected>(named.variant).name;
  EXPECT_NE(model_name, "iPad (USB)");
  const auto device = event();
  ASSERT_TRUE(std::holds_alternative<TransportEvent::Device>(device.variant));
  EXPECT_EQ(std::get<TransportEvent::Device>(device.variant).info.model_identifier, "iPad13,4");
  // The same name is also kept in the trust store under the key of the USB device.
  EXPECT_EQ((*store->usb_identity("devicekey"))->name, model_name);

  // Closes only the sending half. The session reads the end of the stream, which after a completed
  // opening is a normal end and not an error.
  pair.far.shutdown(asio::ip::tcp::socket::shutdown_send);
  EXPECT_EQ(result(), TransportResult<void>{});
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "warning [usb] dropping event batch with invalid size 50"),
            lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("warning [usb] dropping malformed event record: ");
                          }),
            1);
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.starts_with("warning [usb] dropping DeviceInfo: "); }),
      1);
}

TEST_F(UsbSessionTest, PingsEveryFiveSecondsStampedWithTheSessionTime) {
  open();
  advance(4'999ms);
  advance(1ms);
  // The first Ping read carries 5,000: none left earlier.
  EXPECT_EQ(stamp_of(expect_frame(ControlKind::Ping).payload), 5'000u);
  // The stamp is the session time in milliseconds and not a counter, so the second Ping carries
  // 10,000.
  advance(5'000ms);
  EXPECT_EQ(stamp_of(expect_frame(ControlKind::Ping).payload), 10'000u);
  pair.far.close();
  EXPECT_EQ(result(), TransportResult<void>{});
}

TEST_F(UsbSessionTest, PongAgeDecidesAcceptance) {
  tessaline::testing::LogCapture log;
  // With the default interval a new Ping would be due 5,000 ms later, just when the first Pong is
  // sent.
  timings.ping_interval = 10s; // no newer Ping replaces the one being answered
  open();
  advance(10s);
  const std::uint64_t stamp = stamp_of(expect_frame(ControlKind::Ping).payload);
  EXPECT_EQ(stamp, 10'000u);
  // A Pong 5,000 ms old is still accepted.
  advance(5'000ms);
  // The Ping went out at 10,000 and the clock is at 15,000, so the latency is exactly 5,000 ms.
  send(ControlKind::Pong, stamp_bytes(stamp));
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Latency{5'000.0}}));
  send(ControlKind::Pong, stamp_bytes(stamp)); // the pending ping was cleared: stale now
  send(ControlKind::Pong, {1, 2, 3});

  advance(5'000ms);
  const auto second = expect_frame(ControlKind::Ping);
  EXPECT_EQ(stamp_of(second.payload), 20'000u);
  // One millisecond more is too old.
  advance(5'001ms);
  // The clock stands at 25,001, so this answer to the Ping of 20,000 is 5,001 ms old. The marker
  // after it proves the Pong was handled, and since the Pen event is the next one out, no Latency
  // was published for it.
  send(ControlKind::Pong, stamp_bytes(20'000));
  send_marker(1);
  pair.far.close();
  EXPECT_EQ(result(), TransportResult<void>{});
  EXPECT_FALSE(channel.receiver.try_recv());
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug [usb] dropping stale Pong timestamp 10000"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug [usb] dropping stale Pong timestamp 20000"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "warning [usb] dropping Pong with 3 payload bytes"), 1);
}

TEST_F(UsbSessionTest, InboundProgressLimit) {
  // The limit is 25,000 ms and the clock starts at 0. Progress at 24,999 moves the end to 49,999.
  // The second advance reaches 49,998, and the last millisecond ends the session.
  open();
  // 25,000 ms without progress end the session, 24,999 do not.
  advance(24'999ms);
  EXPECT_FALSE(ended.value);
  // A valid batch (even an empty one) is progress: the limit starts again from it.
  send(ControlKind::Events, {});
  send_marker(1);
  advance(24'999ms);
  EXPECT_FALSE(ended.value);
  // Frames that are no progress do not move it; DeviceInfo's events show they have been handled.
  send(ControlKind::Events, std::vector<std::uint8_t>(5, 0));
  send(ControlKind::Hello, hello_bytes(2, 0, 1, 1));
  const std::string info =
      R"({"modelIdentifier":"iPad13,4","storageGB":256,"batteryLevel":0.5,"isCharging":true,"osVersion":"17.2"})";
  send(ControlKind::DeviceInfo, std::vector<std::uint8_t>(info.begin(), info.end()));
  EXPECT_TRUE(std::holds_alternative<TransportEvent::Connected>(event().variant));
  EXPECT_TRUE(std::holds_alternative<TransportEvent::Device>(event().variant));
  EXPECT_FALSE(ended.value);
  advance(1ms);
  // Checked before result(), which would wait: the session must have ended within the advance
  // itself.
  ASSERT_TRUE(ended.value);
  EXPECT_EQ(result(), transport_error("USB inbound progress timed out"));
}

TEST_F(UsbSessionTest, UnexpectedFramesEndTheSession) {
  for (ControlKind kind : {ControlKind::Ping, ControlKind::Revoke, ControlKind::Disconnect}) {
    pair = testing::make_socket_pair(io);
    ended.value.reset();
    // A new channel keeps events of the previous session out of this round, because open() expects
    // Surface to be the first one. It has to be in place before open(), where the sink is copied
    // into the context.
    channel = transport::make_event_channel();
    open();
    send(kind, stamp_bytes(1));
    EXPECT_EQ(result(), transport_error("unexpected iPad USB frame " + std::string(protocol::control_kind_name(kind))));
  }
}

TEST_F(UsbSessionTest, ClosedEventChannelEndsTheSession) {
  start();
  // The session holds the sink of the old channel. Overwriting the receiver destroys the only one
  // that sink feeds, so the session finds the channel closed when it publishes its opening events.
  channel.receiver = std::move(transport::make_event_channel().receiver);
  send(ControlKind::Hello, hello_bytes(2, 0, 2732, 2048));
  EXPECT_EQ(result(), transport_error("transport event receiver closed"));
}

// A batch is handed on straight from the reader only while the session holds no other frame: one read behind a
// frame still being handled waits its turn, so the order of frames is the order of their events. The last record
// of a batch that decodes ends it.
TEST_F(UsbSessionTest, ABatchWaitsBehindAFrameStillBeingHandled) {
  // The opening events are taken here, so the channel is empty and exactly its capacity of Pen
  // events fits before the next publish has to wait.
  open();
  // A full event channel keeps the session inside the DeviceInfo frame while the batch arrives behind it.
  for (std::uint32_t tick = 1; tick <= transport::event_channel_capacity; ++tick)
    send(ControlKind::Events, pen_record(1, 0.5f, 0.5f, 0.5f, tick));
  const std::string info = R"({"modelIdentifier":"iPad13,4","storageGB":256,"batteryLevel":0.5,"isCharging":true,)"
                           R"("osVersion":"17.2"})";
  // Its Connected event finds no free slot, so the session stays in this frame until the test
  // starts reading events.
  send(ControlKind::DeviceInfo, std::vector<std::uint8_t>(info.begin(), info.end()));
  auto batch = pen_record(1, 0.1f, 0.1f, 0.1f, 100);
  const auto good = pen_record(0, 0.2f, 0.2f, 0.2f, 101);
  auto bad = pen_record(1, 0.3f, 0.3f, 0.3f, 102);
  // The last record does not decode, so the end of the batch has to be marked on tick 101, the
  // last one that does.
  bad[0] = 0x00;
  batch.insert(batch.end(), good.begin(), good.end());
  batch.insert(batch.end(), bad.begin(), bad.end());
  send(ControlKind::Events, batch);

  std::vector<std::string> order;
  // Four more than the capacity: Connected, Device and the two good records of the last batch. The
  // first read frees a slot and lets the waiting frame go on.
  for (std::size_t i = 0; i < transport::event_channel_capacity + 4; ++i) {
    const auto next = event();
    if (const auto* pen = std::get_if<TransportEvent::Pen>(&next.variant))
      order.push_back(fmt::format("pen {}{}", pen->event.tick, pen->ends_batch ? " end" : ""));
    else if (std::holds_alternative<TransportEvent::Connected>(next.variant))
      order.push_back("connected");
    else if (std::holds_alternative<TransportEvent::Device>(next.variant))
      order.push_back("device");
    else
      order.push_back("other");
  }
  std::vector<std::string> expected;
  for (std::uint32_t tick = 1; tick <= transport::event_channel_capacity; ++tick)
    expected.push_back(fmt::format("pen {} end", tick));
  expected.insert(expected.end(), {"connected", "device", "pen 100", "pen 101 end"});
  EXPECT_EQ(order, expected);

  pair.far.shutdown(asio::ip::tcp::socket::shutdown_send);
  EXPECT_EQ(result(), TransportResult<void>{});
}

// The reader's own hand-over ends the session as the main loop's does once nobody takes the events.
TEST_F(UsbSessionTest, AClosedEventChannelEndsTheSessionAtTheNextBatch) {
  open();
  // Unlike a channel closed before the Hello, this one closes after the opening events were
  // delivered. The session notices only when the next batch has an event to publish.
  channel.receiver = std::move(transport::make_event_channel().receiver);
  send(ControlKind::Events, pen_record(1, 0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(result(), transport_error("transport event receiver closed"));
}

TEST_F(UsbSessionTest, PublishedAreaReachesTheIpad) {
  open();
  protocol::ActiveArea area;
  area.host_name = "STUDIO-PC";
  // Publishing succeeds only while a session is attached to the publisher. After the session has
  // ended, the same call must fail, which the last check covers.
  ASSERT_TRUE(transport::publish_active_area(*overlay, area));
  const auto frame = expect_frame(ControlKind::ActiveArea);
  const auto json = nlohmann::json::parse(std::string(frame.payload.begin(), frame.payload.end()));
  EXPECT_EQ(json["hostName"], "STUDIO-PC");
  pair.far.close();
  EXPECT_EQ(result(), TransportResult<void>{});
  EXPECT_EQ(transport::publish_active_area(*overlay, area), transport_error("no iPad overlay session is active"));
}

// Builds the iPad's trust message. The two steps of the exchange differ only in `committed`; the
// identity, key and nonce stay the same, so the commit matches the offer before it.
std::string offer_text(const protocol::PeerId& id, bool committed) {
  return nlohmann::ordered_json{{"version", 1},
                                {"endpoint", "production"},
                                {"deviceID", base64_encode(id)},
                                {"signingPublicKey", base64_encode(protocol::PeerSigningKey{9})},
                                {"nonce", base64_encode(std::array<std::uint8_t, 16>{4})},
                                {"model", "iPad13,4"},
                                {"wake", 3},
                                {"committed", committed}}
      .dump();
}

TEST_F(UsbSessionTest, TrustExchangeRevokeAndDisconnect) {
  tessaline::testing::LogCapture log;
  const protocol::PeerId ipad{0x11, 0x22};
  // Must be set before open(), which copies it into the context. It names the peer this session is
  // already trusted with.
  trusted = transport::TransportEvent::UsbTrustedRecord{0, protocol::StoredPeer{ipad, "Studio iPad", {}, {}, {}, {}}};
  open();
  const auto offer = offer_text(ipad, false);
  send(ControlKind::UsbTrust, std::vector<std::uint8_t>(offer.begin(), offer.end()));
  const auto reply = expect_frame(ControlKind::UsbTrust);
  const auto json = nlohmann::json::parse(std::string(reply.payload.begin(), reply.payload.end()));
  EXPECT_EQ(json["signingPublicKey"], base64_encode(receiver_key));
  const auto commit = offer_text(ipad, true);
  // The first message gets a reply with the receiver's key and the shared secret. This commit
  // completes the exchange, after which the store must hold the peer with the same secret as in
  // the reply. Repeating it is refused, because no offer is open any more.
  send(ControlKind::UsbTrust, std::vector<std::uint8_t>(commit.begin(), commit.end()));
  send(ControlKind::UsbTrust, std::vector<std::uint8_t>(commit.begin(), commit.end())); // refused, logged
  // No reply is awaited for the commits, so the marker is what ensures both were handled before
  // the store is read.
  send_marker(1);
  auto stored = store->peer(ipad);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(base64_encode((*stored)->secret), json["sharedSecret"]);
  EXPECT_EQ((*store->usb_identity("devicekey"))->peer_id, ipad);

  // Commands for another peer or of the other parity change nothing.
  shared->send_usb_command(0, protocol::PeerId{0x99});
  shared->send_usb_command(1, ipad);
  // Nothing is sent for an ignored command, so there is no frame to wait for. Letting all pending
  // work finish makes the check below meaningful.
  time.settle(); // commands reach the session in this process: nothing is left in flight
  EXPECT_EQ(*store->usb_hold(), std::nullopt);
  shared->send_usb_command(2, ipad); // same parity; no route of mode 2, so no hold is written
  // The Revoke goes out even without a matching route; only the hold depends on the mode.
  const auto revoke = expect_frame(ControlKind::Revoke);
  EXPECT_EQ(revoke.payload.size(), 32u);
  EXPECT_EQ(*store->usb_hold(), std::nullopt);
  shared->send_usb_command(0, ipad);
  expect_frame(ControlKind::Revoke);
  // The hold combines the id and key of the device entry given at the start, 7 and "devicekey",
  // with the trusted peer.
  EXPECT_EQ(*store->usb_hold(), (protocol::UsbHold{7, "devicekey", ipad}));

  // Clears the hold left by the Revoke, so that the one found after the Disconnect must have been
  // written by it.
  ASSERT_TRUE(store->set_usb_hold(std::nullopt));
  shared->request_usb_disconnect();
  const auto disconnect = expect_frame(ControlKind::Disconnect);
  EXPECT_EQ(disconnect.payload, std::vector<std::uint8_t>{0x01});
  EXPECT_EQ(*store->usb_hold(), (protocol::UsbHold{7, "devicekey", ipad}));
  // A Disconnect keeps the peer in the store and marks it as disconnected.
  EXPECT_TRUE((*store->peer(ipad))->wake.disconnected);
  pair.far.close();
  EXPECT_EQ(result(), TransportResult<void>{});
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "warning [usb] trust exchange rejected: USB handshake: Invalid USB trust exchange"),
            1);
}

} // namespace
} // namespace tessaline::usb
