#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "support/virtual_time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "tools/usbmux-sim/usbmux_sim_server.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usb_lifecycle.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using protocol::ControlKind;
using transport::TransportEvent;

TEST(UsbRetryDelay, GrowsForHandshakesAndWaitsLongForVersions) {
  const TransportResult<void> handshake(std::unexpect, TransportError{TransportError::UsbHandshake{"x"}});
  const TransportResult<void> version(std::unexpect, TransportError{TransportError::UsbVersion{"x"}});
  const TransportResult<void> other(std::unexpect, TransportError::other("x"));
  std::optional<std::chrono::milliseconds> previous;
  std::vector<long> waits;
  for (int i = 0; i < 6; ++i) {
    previous = retry_delay(previous, handshake);
    waits.push_back(previous->count());
  }
  EXPECT_EQ(waits, (std::vector<long>{1'500, 3'000, 6'000, 12'000, 12'000, 12'000}));
  EXPECT_EQ(retry_delay(std::nullopt, version), 60'000ms);
  EXPECT_EQ(retry_delay(12'000ms, version), 60'000ms);
  EXPECT_EQ(retry_delay(60'000ms, handshake), 12'000ms);
  EXPECT_EQ(retry_delay(6'000ms, other), 1'500ms);
  EXPECT_EQ(retry_delay(6'000ms, TransportResult<void>{}), 1'500ms);
}

// The wait reads the failure's kind: whatever the error, one that is not retryable waits the long delay, even over a
// handshake's back-off; a retryable one waits the usual delay, doubling only for handshakes.
TEST(UsbRetryDelay, ReadsTheFailuresKind) {
  using link::ErrorKind;
  EXPECT_EQ(usb_session_failure(TransportError{TransportError::UsbVersion{"x"}}),
            (UsbSessionFailure{ErrorKind::not_retryable, false}));
  EXPECT_EQ(usb_session_failure(TransportError{TransportError::UsbHandshake{"x"}}),
            (UsbSessionFailure{ErrorKind::retryable, true}));
  EXPECT_EQ(usb_session_failure(TransportError::other("x")), (UsbSessionFailure{ErrorKind::retryable, false}));
  struct Case {
    std::optional<std::chrono::milliseconds> previous;
    std::optional<UsbSessionFailure> failure;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {std::nullopt, UsbSessionFailure{ErrorKind::not_retryable, false}, 60'000ms},
      {3'000ms, UsbSessionFailure{ErrorKind::not_retryable, true}, 60'000ms},
      {3'000ms, UsbSessionFailure{ErrorKind::retryable, true}, 6'000ms},
      {std::nullopt, UsbSessionFailure{ErrorKind::retryable, true}, 1'500ms},
      {3'000ms, UsbSessionFailure{ErrorKind::retryable, false}, 1'500ms},
      {3'000ms, std::nullopt, 1'500ms},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_delay(c.previous, c.failure), c.delay);
  // Another link's refusal that is not retryable reads the same.
  const TransportResult<void> rejected(std::unexpect, TransportError{TransportError::BluetoothTrustRejected{}});
  EXPECT_EQ(retry_delay(std::nullopt, rejected), 60'000ms);
}

// A service that takes the connection and never answers fails the listing at the enumeration limit (300 ms), long
// before the reply's own limit.
TEST(UsbEnumeration, ASilentServiceFailsAtTheEnumerationLimit) {
  ManualClock clock;
  asio::io_context io;
  VirtualTime time(io, clock);
  auto listener = testing::make_listener(io); // the system takes the connection; nobody reads or answers
  testing::Pending<TransportResult<std::vector<UsbDeviceEntry>>> pending(io);
  asio::co_spawn(
      io, testing::keep_result(enumerate_usb_devices(listener.local_endpoint(), UsbLifecycleTimings{}, clock), pending),
      asio::detached);
  time.advance_past_limits(299ms);
  EXPECT_FALSE(pending.value);
  time.advance_past_limits(1ms);
  auto listed = testing::run_until_done(io, pending.wait());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), TransportError{TransportError::UsbMux{"device enumeration timed out"}});
}

TEST(UsbAttachmentId, StablePerReceiverAndIpad) {
  auto store_a = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{1});
  auto store_b = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{2});
  const std::vector<UsbTrustRoute> a{{store_a, std::nullopt, 0}};
  const std::vector<UsbTrustRoute> b{{store_b, std::nullopt, 0}};
  const UsbDeviceEntry device{usb_device_key("SERIAL"), 5};
  const auto first = describe_usb_attachment(a, device, 0);
  EXPECT_EQ(first.attachment_id.size(), 64u);
  const protocol::LocalId local{1};
  const std::string label = "Tessaline USB attachment";
  EXPECT_EQ(first.attachment_id,
            hex_encode(crypto::sha256_parts({crypto::as_bytes(label), local, crypto::as_bytes(device.key)})));
  EXPECT_EQ(first.label, "usb:5");
  EXPECT_EQ(first.name, "iPad (USB-C)");
  EXPECT_EQ(first.state, 0);
  EXPECT_FALSE(first.trusted);
  // Another cable (device id) for the same iPad keeps the id; another receiver gets another one.
  EXPECT_EQ(describe_usb_attachment(a, {device.key, 9}, 1).attachment_id, first.attachment_id);
  EXPECT_NE(describe_usb_attachment(b, device, 0).attachment_id, first.attachment_id);
  // Without a serial the device id stands in.
  const std::array<std::uint8_t, 4> id_bytes{5, 0, 0, 0};
  EXPECT_EQ(describe_usb_attachment(a, {"", 5}, 0).attachment_id,
            hex_encode(crypto::sha256_parts({crypto::as_bytes(label), local, id_bytes})));
  EXPECT_NE(describe_usb_attachment(a, {"", 6}, 0).attachment_id, describe_usb_attachment(a, {"", 5}, 0).attachment_id);
}

TEST(UsbAttachmentId, TrustedRecordFromTheFirstRouteThatNamesAPeer) {
  auto production = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{1});
  auto lab = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{2});
  const protocol::PeerId peer{0x42};
  const protocol::StoredPeer stored{peer, "Studio iPad", {}, std::nullopt, std::nullopt, {}};
  ASSERT_TRUE(lab->save_peer(stored));
  ASSERT_TRUE(lab->remember_usb_identity("key", {"iPad Pro", peer}));
  ASSERT_TRUE(production->remember_usb_identity("key", {"iPad Pro", std::nullopt}));
  const std::vector<UsbTrustRoute> routes{{production, std::nullopt, 0}, {lab, std::nullopt, 1}};
  const auto attachment = describe_usb_attachment(routes, {"key", 3}, 1);
  ASSERT_TRUE(attachment.trusted);
  EXPECT_EQ(*attachment.trusted, (TransportEvent::UsbTrustedRecord{1, stored}));
  // A failing store is skipped, and its local id falls back to zeros.
  production->poison_for_tests(protocol::MemoryTrustStore::Lock::usb_devices);
  EXPECT_TRUE(describe_usb_attachment(routes, {"key", 3}, 1).trusted);
}

// A simulated iPad app: accepts tunnels, sends its Hello, reads what the receiver sends.
struct FakeIpad {
  asio::ip::tcp::acceptor acceptor;
  std::vector<std::uint8_t> hello;
  int connections = 0;
  std::vector<PeertalkFrame> received;
};

asio::awaitable<void> serve_tunnel(FakeIpad* ipad, asio::ip::tcp::socket socket) {
  if (!(co_await write_peertalk_frame(socket, ControlKind::Hello, ipad->hello)))
    co_return;
  for (;;) {
    auto frame = co_await read_peertalk_frame(socket);
    if (!frame || !*frame)
      co_return;
    ipad->received.push_back(**frame);
    if ((*frame)->kind() == ControlKind::Ping) {
      if (!(co_await write_peertalk_frame(socket, ControlKind::Pong, (*frame)->payload)))
        co_return;
    }
  }
}

asio::awaitable<void> accept_tunnels(FakeIpad* ipad) {
  for (;;) {
    auto [error, socket] = co_await ipad->acceptor.async_accept(testing::use_tuple);
    if (error)
      co_return;
    ++ipad->connections;
    asio::co_spawn(ipad->acceptor.get_executor(), serve_tunnel(ipad, std::move(socket)), asio::detached);
  }
}

asio::awaitable<std::optional<TransportEvent>> next_event(channels::Receiver<TransportEvent>* events) {
  co_return co_await events->recv();
}
asio::awaitable<TransportResult<void>> start_of(std::shared_ptr<UsbTransport> transport) {
  co_return co_await transport->start();
}
asio::awaitable<bool> stop_of(std::shared_ptr<UsbTransport> transport) {
  co_await transport->stop();
  co_return true;
}
std::vector<std::uint8_t> hello_v(std::uint16_t version) {
  return {'T', 'S', 'L', 'N', static_cast<std::uint8_t>(version), 0, 0, 0, 0xAC, 0x0A, 0x00, 0x08, 2, 0, 0, 0};
}

// The lifecycle with its own timings on a virtual clock: polling every 200 ms, 1.5 s between sessions, 60 s
// after a version mismatch, 5 s pings.
class UsbLifecycleTest : public ::testing::Test {
protected:
  ManualClock clock;
  asio::io_context io;
  VirtualTime time{io, clock};
  usbmux_sim::UsbMuxSimServer mux{io.get_executor()};
  FakeIpad ipad{testing::make_listener(io), hello_v(2), 0, {}};
  transport::EventChannel channel = transport::make_event_channel();
  std::shared_ptr<protocol::MemoryTrustStore> store =
      std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{0x33});
  UsbLifecycleOptions options;
  std::shared_ptr<UsbTransport> transport;
  asio::ip::tcp::endpoint mux_address;

  void SetUp() override {
    auto address = mux.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ASSERT_TRUE(address);
    mux_address = *address;
    options.clock = &clock;
    transport = std::make_shared<UsbTransport>(*address, usb_lifecycle_body(options));
    transport->set_trust_routes({UsbTrustRoute{store, protocol::PeerSigningKey{1}, 0}});
    transport->set_event_sink(channel.sink);
    asio::co_spawn(io, accept_tunnels(&ipad), asio::detached);
  }
  void TearDown() override {
    testing::run_until_done(io, stop_of(transport));
    mux.stop();
    ipad.acceptor.close();
    time.settle();
  }
  // The next event, the clock standing still.
  TransportEvent event() {
    auto next = testing::run_until_done(io, next_event(&channel.receiver), 5'000ms);
    EXPECT_TRUE(next);
    return next ? *next : TransportEvent{};
  }
  // Nothing was reported: everything the lifecycle does between two advances is finished when they return.
  void expect_quiet() {
    const auto pending = channel.receiver.try_recv();
    EXPECT_FALSE(pending) << "unexpected event";
  }
  void advance(std::chrono::milliseconds step) {
    auto advanced = time.advance(step);
    ASSERT_TRUE(advanced) << advanced.error().message;
  }
  void plug(std::uint32_t id, const std::string& serial) {
    mux.plug(usbmux_sim::SimDevice{id, serial, "USB", ipad.acceptor.local_endpoint()});
  }
  // Events until one equals `wanted`, which is included.
  std::vector<TransportEvent> events_until(const TransportEvent& wanted) {
    std::vector<TransportEvent> seen;
    for (int i = 0; i < 100; ++i) {
      seen.push_back(event());
      if (seen.back() == wanted)
        break;
    }
    return seen;
  }
};

TransportEvent state(transport::LinkState value, std::string text = "",
                     link::ErrorKind kind = link::ErrorKind::retryable) {
  return TransportEvent{TransportEvent::State{value, std::move(text), kind}};
}

TEST_F(UsbLifecycleTest, PlugInSessionUnplugAndServiceLoss) {
  tessaline::testing::LogCapture log;
  ASSERT_TRUE(testing::run_until_done(io, start_of(transport)));
  // The first poll comes one interval after the start.
  advance(199ms);
  expect_quiet();
  advance(1ms);
  EXPECT_EQ(event(), state(transport::LinkState::Ready));
  plug(5, "SERIAL5");
  advance(199ms);
  expect_quiet();
  advance(1ms);
  const auto attached = event();
  ASSERT_TRUE(std::holds_alternative<TransportEvent::DeviceAttached>(attached.variant));
  auto attachment = std::get<TransportEvent::DeviceAttached>(attached.variant).attachment;
  EXPECT_EQ(attachment,
            describe_usb_attachment(transport->shared_state()->routes(), {usb_device_key("SERIAL5"), 5}, 0));
  EXPECT_EQ(attachment.label, "usb:5");
  EXPECT_EQ(attachment.name, "iPad (USB-C)");
  attachment.state = 1;
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::DeviceAttached{attachment}}));
  EXPECT_EQ(event(), state(transport::LinkState::Connecting));
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Surface{2732, 2048}}));
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Connected{"iPad (USB)"}}));
  // Pings go out 5 s into the session and are answered at once, while the cable is polled meanwhile.
  advance(4'999ms);
  expect_quiet();
  advance(1ms);
  EXPECT_EQ(event(), (TransportEvent{TransportEvent::Latency{0.0}}));
  EXPECT_EQ(transport->try_claim_session().state, SessionClaimState::busy);

  // A hold on this cable lasts only while it is attached. Pulling the cable closes the iPad's stream, which
  // ends the session at once, with no time passing.
  ASSERT_TRUE(store->set_usb_hold(protocol::UsbHold{5, usb_device_key("SERIAL5"), std::nullopt}));
  const auto unplugged_at = time.now();
  ASSERT_TRUE(mux.unplug(5));
  const auto after = events_until(TransportEvent{TransportEvent::LinkLost{}});
  EXPECT_EQ(time.now(), unplugged_at);
  EXPECT_EQ(after.back(), TransportEvent{TransportEvent::LinkLost{}});
  EXPECT_EQ(event(), state(transport::LinkState::Ready));
  EXPECT_EQ(event(), state(transport::LinkState::Ready)); // a normal end: the iPad's stream closed with the cable
  // The poll it missed meanwhile comes at once, retires the hold and tells that the iPad left the cable.
  advance(0ms);
  EXPECT_EQ(*store->usb_hold(), std::nullopt);
  EXPECT_EQ(event(), TransportEvent{TransportEvent::DeviceDetached{}});
  advance(200ms);
  expect_quiet(); // said once

  mux.stop();
  advance(199ms);
  expect_quiet();
  advance(1ms);
  EXPECT_EQ(event(), TransportEvent{TransportEvent::LinkLost{}});
  EXPECT_EQ(event(), state(transport::LinkState::Problem, "USB requires Apple Devices or iTunes on this PC."));
  advance(10s);
  expect_quiet(); // said once, while polling goes on quietly
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "info [usb] usbmux discovery active (0 attached)"), 1);
  for (const auto& line : lines)
    EXPECT_FALSE(line.starts_with("warning") || line.starts_with("error")) << line;
}

TEST_F(UsbLifecycleTest, VersionMismatchWaitsItsDelay) {
  tessaline::testing::LogCapture log;
  ipad.hello = hello_v(3);
  plug(8, "SERIAL8");
  ASSERT_TRUE(testing::run_until_done(io, start_of(transport)));
  advance(200ms);
  const std::string text =
      "USB version: Version mismatch (iPad USB v3, Windows USB v2) — update Tessaline on both devices";
  events_until(state(transport::LinkState::Problem, text, link::ErrorKind::not_retryable));
  EXPECT_EQ(ipad.connections, 1);
  // The next attempt comes 60 s after the end of the session (polls on the way find the delay running), and not
  // a millisecond earlier.
  advance(59'999ms);
  expect_quiet();
  EXPECT_EQ(ipad.connections, 1);
  advance(1ms);
  events_until(state(transport::LinkState::Problem, text, link::ErrorKind::not_retryable));
  EXPECT_EQ(ipad.connections, 2);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "warning [usb] session ended: " + text), lines.end());
}

// A cable waiting out its retry delay when the service goes away is no longer vouched for: the coordinator hears
// that it left before the service's own notice, and hears it attached again once the service lists it anew.
TEST_F(UsbLifecycleTest, ServiceLossDetachesTheCableUntilItIsListedAgain) {
  ipad.hello = hello_v(3);
  plug(8, "SERIAL8");
  ASSERT_TRUE(testing::run_until_done(io, start_of(transport)));
  advance(200ms);
  EXPECT_EQ(event(), state(transport::LinkState::Ready));
  const auto attached = event();
  ASSERT_TRUE(std::holds_alternative<TransportEvent::DeviceAttached>(attached.variant));
  const std::string text =
      "USB version: Version mismatch (iPad USB v3, Windows USB v2) — update Tessaline on both devices";
  events_until(state(transport::LinkState::Problem, text, link::ErrorKind::not_retryable));
  mux.stop();
  advance(200ms);
  EXPECT_EQ(event(), TransportEvent{TransportEvent::DeviceDetached{}});
  EXPECT_EQ(event(), TransportEvent{TransportEvent::LinkLost{}});
  EXPECT_EQ(event(), state(transport::LinkState::Problem, "USB requires Apple Devices or iTunes on this PC."));
  advance(1s);
  expect_quiet();

  // The service's return starts afresh: no retry delay survives it.
  ASSERT_TRUE(mux.listen(mux_address));
  advance(200ms);
  EXPECT_EQ(event(), state(transport::LinkState::Ready));
  EXPECT_EQ(event(), attached);
  events_until(state(transport::LinkState::Problem, text, link::ErrorKind::not_retryable));
}

TEST_F(UsbLifecycleTest, HandshakeRetriesDoubleAndAClaimHoldsBackTheNextSession) {
  plug(4, "SERIAL4");
  ipad.hello = {1, 2, 3}; // a handshake failure each time
  const auto failed =
      state(transport::LinkState::Problem,
            "USB handshake: Bad handshake from iPad: frame truncated: expected at least 16 bytes, got 3");
  ASSERT_TRUE(testing::run_until_done(io, start_of(transport)));
  advance(200ms);
  events_until(failed);
  EXPECT_EQ(ipad.connections, 1);
  // 1.5 s after the first failure.
  advance(1'499ms);
  EXPECT_EQ(ipad.connections, 1);
  SessionClaim claim = transport->try_claim_session();
  ASSERT_EQ(claim.state, SessionClaimState::claimed);
  advance(1ms);
  advance(10s);
  EXPECT_EQ(ipad.connections, 1); // due, but held back by the claim
  claim = {};
  advance(0ms);
  EXPECT_EQ(ipad.connections, 2);
  events_until(failed);
  // Then twice as long.
  advance(2'999ms);
  EXPECT_EQ(ipad.connections, 2);
  advance(1ms);
  EXPECT_EQ(ipad.connections, 3);
}

} // namespace
} // namespace tessaline::usb
