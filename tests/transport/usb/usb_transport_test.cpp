/*
 * Tests the transport's shell without any USB service: address parsing, the life of its background
 * task, session claims, and the state it shares with that task. A probe body stands in for the
 * real lifecycle, counting its runs and keeping the context it was given, so a test can look at
 * the task from inside. Everything runs on one io_context that moves only while a test drives it,
 * and pauses between sessions use a manual clock, which makes exact counts possible. The last
 * tests use the shared state alone, with in-memory trust stores, to follow USB holds and commands.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <stdexcept>

#include "support/timer.hpp"
#include "support/virtual_time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/service_address.hpp"
#include "transport/usb/usb_transport.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::usb {
namespace {

using testing::run_until_done;

TEST(UsbServiceAddress, ParsesLiteralAddressesOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> address;
  };
  // The cases sit on the edges of the syntax. Port 65535 passes and 65536 does not, and port 0 is
  // allowed. IPv6 needs its brackets, because in "::1:27015" the port cannot be told from the
  // address. Names, zone suffixes, shortened IPv4 and surrounding spaces are refused too.
  const std::vector<Case> cases = {
      {"127.0.0.1:27015", "127.0.0.1:27015"},
      {"[::1]:27015", "[::1]:27015"},
      {"10.1.2.3:0", "10.1.2.3:0"},
      {"[fe80::1]:65535", "[fe80::1]:65535"},
      {"localhost:27015", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:+1", std::nullopt},
      {"127.0.0.1:08080", std::nullopt}, // a port is written as its number prints
      {"[::1]:00080", std::nullopt},
      {"127.1:27015", std::nullopt},
      {"::1:27015", std::nullopt},
      {"[::1]", std::nullopt},
      {"[::1]27015", std::nullopt},
      {"[fe80::1%lo]:27015", std::nullopt},
      {" 127.0.0.1:27015", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, address] : cases) {
    auto parsed = parse_service_address(text);
    if (address) {
      ASSERT_TRUE(parsed) << text;
      // Formatting the parsed value must give back the accepted text, so each address has a single
      // spelling.
      EXPECT_EQ(format_service_address(*parsed), *address);
    } else {
      ASSERT_FALSE(parsed) << text;
      EXPECT_EQ(parsed.error(),
                (TransportError{TransportError::UsbMux{"invalid service address: invalid socket address syntax"}}));
      EXPECT_TRUE(parsed.error().message().starts_with("USB: invalid service address: "));
    }
  }
}

TEST(UsbServiceAddress, TheTransportTakesTheAddressItIsGiven) {
  {
    // The environment is the start-up's business; the transport never looks at it.
    tessaline::testing::ScopedEnvironment elsewhere("TESSALINE_USBMUXD_ADDRESS", "127.0.0.1:1");
    // No lifecycle body is needed here, since the transport is created and asked for its address
    // but not started.
    auto transport = UsbTransport::create("127.0.0.1:27015", nullptr);
    ASSERT_TRUE(transport);
    EXPECT_EQ(format_service_address((*transport)->service_address()), "127.0.0.1:27015");
  }
  {
    auto transport = UsbTransport::create("[::1]:27015", nullptr);
    ASSERT_TRUE(transport);
    EXPECT_EQ((*transport)->service_address(), asio::ip::tcp::endpoint(asio::ip::make_address("::1"), 27015));
  }
  {
    auto transport = UsbTransport::create("localhost:27015", nullptr);
    ASSERT_FALSE(transport);
    EXPECT_TRUE(transport.error().message().starts_with("USB: invalid service address: "));
  }
}

// What the test body saw and how it behaves.
struct Probe {
  // Chooses what the body does after noting its run: wait for good, wait while holding the session
  // lock, open short sessions one after another, or fail before its first wait.
  enum class Mode { idle, hold_session, sessions, throw_at_once };
  Mode mode = Mode::idle;
  ManualClock clock; // the sessions mode waits 1 ms on it between sessions
  int runs = 0;
  int sessions = 0;
  // Set only after the switch. The waits inside it never complete normally, so this stays false
  // when a stop drops the task.
  bool finished = false;
  // A copy of what the task was given. It keeps the sink and the shared state alive until it is
  // reset, which matters wherever a test counts references.
  std::optional<UsbLifecycleContext> context;
};

// The timer is set to the end of time, so the coroutine ends only by being cancelled or destroyed.
asio::awaitable<void> wait_forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await timer.async_wait(asio::use_awaitable);
}

// The context is taken by value so that the coroutine frame owns it across suspensions. The probe
// is only pointed at and must outlive the task.
asio::awaitable<void> probe_body(Probe* probe, UsbLifecycleContext context) {
  ++probe->runs;
  probe->context = context;
  switch (probe->mode) {
  case Probe::Mode::throw_at_once:
    throw std::runtime_error("boom");
  case Probe::Mode::hold_session: {
    // The lock stays held for as long as this frame lives, so every claim made meanwhile finds the
    // session busy.
    auto held = co_await context.session_lock->lock();
    co_await wait_forever();
    break;
  }
  case Probe::Mode::sessions:
    for (;;) {
      {
        // The inner scope gives the lock back before the pause. That gap is where a claim from
        // outside can get in; with the lock held through the pause there would be none.
        auto held = co_await context.session_lock->lock();
        ++probe->sessions;
      }
      // This pause follows the probe's manual clock, so it ends when a test advances the time and
      // not when real time passes.
      Timer pause(co_await asio::this_coro::executor, probe->clock);
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::use_awaitable);
    }
  case Probe::Mode::idle:
    co_await wait_forever();
    break;
  }
  probe->finished = true;
}

UsbLifecycleBody body_for(Probe& probe) {
  return [&probe](UsbLifecycleContext context) { return probe_body(&probe, std::move(context)); };
}

asio::awaitable<TransportResult<void>> start_of(std::shared_ptr<UsbTransport> transport) {
  co_return co_await transport->start();
}
// The bool gives run_until_done a value to store, as stop itself yields nothing.
asio::awaitable<bool> stop_of(std::shared_ptr<UsbTransport> transport) {
  co_await transport->stop();
  co_return true;
}
asio::awaitable<bool> settle_io() {
  // A few turns of the loop so spawned work reaches its first wait.
  for (int i = 0; i < 10; ++i)
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return true;
}

// Inside tessaline::usb a plain testing means the support namespace, so GoogleTest's own needs the
// leading colons. The order of the members matters: time is built from io and the probe's clock,
// and the transport's body refers to the probe, so these come first.
class UsbTransportTest : public ::testing::Test {
protected:
  asio::io_context io;
  Probe probe;
  VirtualTime time{io, probe.clock};
  std::shared_ptr<UsbTransport> transport = std::make_shared<UsbTransport>(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 27015), body_for(probe));
  transport::EventChannel channel = transport::make_event_channel();

  // run_until_done stops io as soon as start has finished, possibly before the spawned task has
  // run at all. The extra turns bring the body to its first wait, so tests can read the probe
  // straight away.
  TransportResult<void> start() {
    auto result = run_until_done(io, start_of(transport));
    run_until_done(io, settle_io());
    return result;
  }
  void stop() { run_until_done(io, stop_of(transport)); }
};

TEST_F(UsbTransportTest, StartNeedsASinkAndRunsOneTask) {
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), TransportError::other("event sink not registered"));
  EXPECT_EQ(probe.runs, 0);

  transport->set_event_sink(channel.sink);
  // The second start succeeds without creating another task, which is why the probe counts a
  // single run.
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());
  EXPECT_EQ(probe.runs, 1);
  ASSERT_TRUE(probe.context);
  EXPECT_EQ(probe.context->sink, channel.sink);
  EXPECT_EQ(probe.context->shared, transport->shared_state());
  EXPECT_EQ(format_service_address(probe.context->service), "127.0.0.1:27015");
  probe.context.reset();
  stop();
  EXPECT_FALSE(probe.finished); // abandoned at its await point, not run to its end
}

TEST_F(UsbTransportTest, StopWhenIdleAndRestartWithAFreshSessionLock) {
  tessaline::testing::LogCapture log;
  stop(); // never started
  transport->set_event_sink(channel.sink);
  ASSERT_TRUE(start());
  // Held on purpose through the stop and the restart. It locks the session lock of the first task,
  // and the second task can open sessions only because it gets a lock of its own.
  SessionClaim old_claim = transport->try_claim_session();
  ASSERT_EQ(old_claim.state, SessionClaimState::claimed);
  stop();
  // With no task there is nothing to claim, so the answer is idle and not busy, even though the
  // old claim is still alive.
  EXPECT_EQ(transport->try_claim_session().state, SessionClaimState::idle);

  probe.mode = Probe::Mode::sessions;
  ASSERT_TRUE(start());
  EXPECT_EQ(probe.runs, 2);
  EXPECT_GT(probe.sessions, 0); // the claim on the old task's lock does not hold the new one back
  stop();
  // Neither stopping a transport that was never started nor dropping a waiting task counts as a
  // failure worth logging.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(UsbTransportTest, ClaimsAnswerIdleBusyOrClaimed) {
  EXPECT_EQ(transport->try_claim_session().state, SessionClaimState::idle);
  // Usable without a handle means that no task is running, so there is no lock to hold. A session
  // held by the task is reported as not usable, as the end of this test shows.
  EXPECT_TRUE(transport->live_session().usable);
  EXPECT_FALSE(transport->live_session().handle);

  transport->set_event_sink(channel.sink);
  probe.mode = Probe::Mode::sessions;
  {
    // Claimed between sessions: the task opens none until the claim is dropped.
    ASSERT_TRUE(start());
    const int before = probe.sessions;
    auto live = transport->live_session();
    // The handle can be had only while the body is pausing with the lock free, so io is turned
    // until the claim lands there.
    while (!live.handle) {
      run_until_done(io, settle_io());
      live = transport->live_session();
    }
    EXPECT_TRUE(live.usable);
    const int at_claim = probe.sessions;
    EXPECT_GE(at_claim, before);
    // During these 30 virtual milliseconds the pause ends and the body asks for the lock, but it
    // cannot count a session while the claim holds it.
    ASSERT_TRUE(time.advance(std::chrono::milliseconds(30)));
    EXPECT_EQ(probe.sessions, at_claim);
    EXPECT_EQ(transport->try_claim_session().state, SessionClaimState::busy);
    // Assigning an empty value drops the handle, and that frees the lock.
    live = {};
    ASSERT_TRUE(time.advance(std::chrono::milliseconds(30)));
    // The waiting session gets the lock without any time passing and counts 1. The 30 ms that
    // follow hold 30 pauses of 1 ms, each ending in one more session, which makes 31.
    EXPECT_EQ(probe.sessions, at_claim + 31); // the held-back one at once, then one every millisecond
  }
  stop();

  probe.mode = Probe::Mode::hold_session;
  ASSERT_TRUE(start());
  EXPECT_EQ(transport->try_claim_session().state, SessionClaimState::busy);
  EXPECT_FALSE(transport->live_session().usable);
  stop();
}

TEST_F(UsbTransportTest, SinkChangeDuringStopIsRefusedAndLogged) {
  tessaline::testing::LogCapture log;
  transport->set_event_sink(channel.sink);
  ASSERT_TRUE(start());
  // Begin a stop and let it reach its wait for the task, holding the cell.
  std::optional<bool> stopped;
  asio::co_spawn(
      io,
      [](std::shared_ptr<UsbTransport> t, std::optional<bool>* out) -> asio::awaitable<void> {
        co_await t->stop();
        *out = true;
      }(transport, &stopped),
      asio::detached);
  // The earlier run_until_done left io stopped, and a stopped io_context runs nothing until it is
  // restarted. After that a single handler is enough to carry the stop to its wait.
  io.restart();
  io.poll_one();
  ASSERT_FALSE(stopped);
  auto replacement = transport::make_event_channel();
  transport->set_event_sink(replacement.sink);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error [usb] event sink changed while transport was busy"});
  // Only the test's own reference is left, so the refused sink was not kept for later use.
  EXPECT_EQ(replacement.sink.use_count(), 1); // the new sink was let go
  io.restart();
  io.run_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(stopped);

  // The old sink stayed: the next task gets it.
  probe.context.reset();
  // This restart shows which sink the transport kept, because a new task receives the current one
  // in its context.
  ASSERT_TRUE(start());
  EXPECT_EQ(probe.context->sink, channel.sink);
  probe.context.reset();
  stop();
  // Once free, a change goes through and the old sink's last sender is dropped.
  transport->set_event_sink(replacement.sink);
  channel.sink.reset();
  // One reference belongs to the test and the other to the transport, which has now accepted the
  // change.
  EXPECT_EQ(replacement.sink.use_count(), 2);
}

TEST_F(UsbTransportTest, FailedTaskIsLoggedByStop) {
  tessaline::testing::LogCapture log;
  transport->set_event_sink(channel.sink);
  probe.mode = Probe::Mode::throw_at_once;
  // Start reports success although the body throws at once: the exception stays with the task
  // until stop collects it.
  ASSERT_TRUE(start());
  EXPECT_EQ(probe.runs, 1);
  ASSERT_TRUE(start()); // the cell still counts it as running until stop collects it
  EXPECT_EQ(probe.runs, 1);
  stop();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning [usb] background task failed while stopping: boom"});
  probe.mode = Probe::Mode::idle;
  // Collecting the failed task clears the cell, so this start creates a new one and the run count
  // goes from 1 to 2.
  ASSERT_TRUE(start());
  EXPECT_EQ(probe.runs, 2);
  stop();
}

TEST_F(UsbTransportTest, PairingAndSelectionOperationsRefuse) {
  EXPECT_EQ(transport->confirm_pairing("a1"),
            transport_error("USB uses the iPad's Trust This Computer prompt; no Tessaline confirmation is needed."));
  EXPECT_EQ(transport->cancel_pairing("a1"), transport_error("USB does not have a Tessaline pairing prompt."));
  EXPECT_EQ(transport->notify_forgotten({}), transport_error("no active authenticated wireless link"));
  EXPECT_EQ(transport->select_device("usb:1"), transport_error("device selection is unsupported by this transport"));
  EXPECT_EQ(transport->clear_device_selection(), transport_error("device selection is unsupported by this transport"));
  // Resume is the exception among these operations: it succeeds even though nothing is running.
  EXPECT_TRUE(run_until_done(io, [](std::shared_ptr<UsbTransport> t) -> asio::awaitable<bool> {
    co_return (co_await t->resume()).has_value();
  }(transport)));
  EXPECT_EQ(transport->publish_active_area({}), transport_error("no iPad overlay session is active"));
}

TEST_F(UsbTransportTest, PublishesToTheOpenOverlaySession) {
  transport->set_event_sink(channel.sink);
  ASSERT_TRUE(start());
  // The test takes the part of the lifecycle here, opening the overlay session through the context
  // that the probe kept. Without an open session publishing is refused, as the previous test
  // shows.
  auto session = transport::begin_overlay_session(*probe.context->overlay);
  ASSERT_TRUE(session);
  protocol::ActiveArea area;
  area.host_name = "STUDIO-PC";
  EXPECT_TRUE(transport->publish_active_area(area));
  // The area was published before anyone waited for it, so the session has to keep it until it is
  // asked for.
  auto received = run_until_done(io, transport::next_active_area(*session));
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, area);
  probe.context.reset();
  stop();
}

TEST_F(UsbTransportTest, TrustRoutesReplaceTheSharedState) {
  const auto first = transport->shared_state();
  // A new transport starts with one route that has mode 0 and no key.
  ASSERT_EQ(first->routes().size(), 1u);
  EXPECT_EQ(first->routes()[0].route_mode, 0);
  EXPECT_FALSE(first->routes()[0].route_key);
  // An empty list is ignored and the very same state object stays in place. A list with routes
  // makes a new object, so whoever holds the earlier one goes on seeing the earlier routes.
  transport->set_trust_routes({});
  EXPECT_EQ(transport->shared_state(), first);
  auto store = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  transport->set_trust_routes({UsbTrustRoute{store, std::array<std::uint8_t, 32>{1}, 3}});
  ASSERT_NE(transport->shared_state(), first);
  EXPECT_EQ(transport->shared_state()->routes()[0].store, store);
}

// Two stores sit behind two routes, with modes 0 and 1. The peer and its hold are saved in the
// second store only, so an operation that picks the wrong route shows up at once.
class UsbHoldTest : public ::testing::Test {
protected:
  std::shared_ptr<protocol::MemoryTrustStore> production =
      std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  std::shared_ptr<protocol::MemoryTrustStore> lab = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  const protocol::PeerId peer{0xAB, 1};
  const protocol::UsbHold hold{12, "SERIAL", peer};
  UsbSharedState state{{UsbTrustRoute{production, std::nullopt, 0}, UsbTrustRoute{lab, std::nullopt, 1}}};

  void SetUp() override {
    ASSERT_TRUE(lab->save_peer(protocol::StoredPeer{peer, "Studio iPad", {}, std::nullopt, std::nullopt, {}}));
    ASSERT_TRUE(lab->set_usb_hold(hold));
  }
};

TEST_F(UsbHoldTest, ReleaseFindsTheHoldByPeerKeyAndRestoreWritesItBack) {
  // The key is a route prefix followed by the peer id in hex: bytes AB 01 and fourteen zeros give
  // "ab01" and 28 zeros. The "wifi:" prefix points at the other route, so nothing matches. That is
  // an answer of false, not an error, and the hold stays.
  EXPECT_EQ(state.release_usb_hold("wifi:ab010000000000000000000000000000"), TransportResult<bool>(false));
  EXPECT_EQ(*lab->usb_hold(), hold);
  EXPECT_FALSE(state.has_pending_restore());

  EXPECT_EQ(state.release_usb_hold("wifi-lab:ab010000000000000000000000000000"), TransportResult<bool>(true));
  EXPECT_EQ(*lab->usb_hold(), std::nullopt);
  // Releasing clears the hold in the store but remembers it, so that it can be put back if the
  // disconnect is to be restored.
  EXPECT_TRUE(state.has_pending_restore());
  EXPECT_TRUE(state.request_signal().poll()); // one permit for the next waiter

  state.restore_disconnect();
  EXPECT_EQ(*lab->usb_hold(), hold);
  EXPECT_FALSE(state.has_pending_restore());
  state.restore_disconnect(); // nothing pending: nothing written
  EXPECT_EQ(*lab->usb_hold(), hold);
}

TEST_F(UsbHoldTest, FailuresAreReportedOrLogged) {
  tessaline::testing::LogCapture log;
  state.poison_peer_lock_for_tests();
  EXPECT_EQ(state.release_usb_hold("wifi-lab:ab010000000000000000000000000000"),
            TransportResult<bool>(std::unexpect,
                                  TransportError{TransportError::Trust{"poisoned lock: another task failed inside"}}));

  // A second state over the same store has a peer lock of its own, so the poisoned one above does
  // not affect it.
  UsbSharedState other{{UsbTrustRoute{lab, std::nullopt, 1}}};
  ASSERT_TRUE(lab->set_usb_hold(hold));
  ASSERT_EQ(other.release_usb_hold("wifi-lab:ab010000000000000000000000000000"), TransportResult<bool>(true));
  // Poisoned only after the release has succeeded, so that writing the hold back is the step that
  // fails. Restoring returns nothing to its caller, and the log is where the failure appears.
  lab->poison_for_tests(protocol::MemoryTrustStore::Lock::usb_hold);
  other.restore_disconnect();
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning [usb] could not restore disconnect: poisoned lock: another task failed inside"});
  // A failed restore is not kept for another attempt.
  EXPECT_FALSE(other.has_pending_restore());
  // The key fits no route, yet the result is an error and not false, because the store's hold
  // cannot be read.
  auto failed = other.release_usb_hold("x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "trust store: poisoned lock: another task failed inside");
}

TEST(UsbSharedState, CommandsReachOnlyLaterSubscribers) {
  UsbSharedState state{{}};
  state.send_usb_command(1, protocol::PeerId{1});
  auto commands = state.subscribe_commands();
  // A subscription starts from the moment it is made, so the command sent before it is not
  // reported as new.
  EXPECT_FALSE(commands.poll());
  state.send_usb_command(0, protocol::PeerId{2});
  EXPECT_EQ(commands.poll(), std::optional<bool>(true));
  EXPECT_EQ(commands.borrow_and_update(), (UsbCommand{0, protocol::PeerId{2}}));
}

} // namespace
} // namespace tessaline::usb
