#include "app/wifi/session_relay.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "app/wifi/wifi_manager.hpp"
#include "app/wifi/wifi_session_spawner.hpp"
#include "tests/app/wifi/wifi_session_test_support.hpp"
#include "tests/app/wifi/wifi_test_support.hpp"
#include "wireless/wifi_domain.hpp"
#include "wireless/wifi_session_task.hpp"

namespace tessaline::wifi::testing {
namespace {

using namespace std::chrono_literals;
using Kind = records::ConnectionState::Kind;

SessionEvent state_event(records::ConnectionState state) { return SessionEvent{SessionEvent::State{std::move(state)}}; }

struct RelayFixture : ::testing::Test {
  asio::io_context io;
  ManualClock clock;
  VirtualTime time{io, clock};
  bool relay_ended = false;

  void spawn_relay(std::uint64_t generation, channels::Receiver<SessionEvent> session,
                   channels::Sender<core::CoordinatorEvent> coordinator) {
    asio::co_spawn(io, relay_session_events(generation, std::move(session), std::move(coordinator), clock),
                   [this](std::exception_ptr) { relay_ended = true; });
  }
};

TEST_F(RelayFixture, EventsArriveInOrderStampedWithGenerationInstantAndWifi) {
  auto [session_tx, session_rx] = channels::bounded<SessionEvent>(session_event_capacity);
  auto [coordinator_tx, coordinator_rx] = channels::bounded<core::CoordinatorEvent>(8);
  spawn_relay(7, std::move(session_rx), coordinator_tx);
  ASSERT_EQ(session_tx.try_send(state_event(records::ConnectionState::handshaking())), channels::TrySend::Sent);
  time.settle();
  ASSERT_TRUE(time.advance(250ms));
  ASSERT_EQ(session_tx.try_send(SessionEvent{SessionEvent::Hello{800, 600}}), channels::TrySend::Sent);
  time.settle();

  auto first = coordinator_rx.try_recv();
  auto second = coordinator_rx.try_recv();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->event, state_event(records::ConnectionState::handshaking()));
  EXPECT_EQ(second->event, (SessionEvent{SessionEvent::Hello{800, 600}}));
  for (const auto* event : {&*first, &*second}) {
    EXPECT_EQ(event->session, std::optional<std::uint64_t>(7));
    EXPECT_EQ(event->origin, records::TransportKind::Wifi);
  }
  EXPECT_EQ(second->received_at - first->received_at, 250ms);

  // The session's last sender goes: the relay ends once the channel is empty.
  { auto gone = std::move(session_tx); }
  time.settle();
  EXPECT_TRUE(relay_ended);
}

TEST_F(RelayFixture, AClosedCoordinatorChannelEndsTheRelayAtItsNextEvent) {
  auto [session_tx, session_rx] = channels::bounded<SessionEvent>(session_event_capacity);
  std::optional<channels::Receiver<core::CoordinatorEvent>> coordinator_rx;
  {
    auto [coordinator_tx, receiver] = channels::bounded<core::CoordinatorEvent>(8);
    coordinator_rx.emplace(std::move(receiver));
    spawn_relay(1, std::move(session_rx), std::move(coordinator_tx));
  }
  coordinator_rx.reset();
  time.settle();
  EXPECT_FALSE(relay_ended);
  (void)session_tx.try_send(SessionEvent{SessionEvent::PairingCancelled{}});
  time.settle();
  EXPECT_TRUE(relay_ended);
  // With the relay gone the session's own sends fail, which ends the session.
  EXPECT_EQ(session_tx.try_send(SessionEvent{SessionEvent::PairingCancelled{}}), channels::TrySend::Closed);
}

TEST_F(SessionFixture, TheSpawnerRunsTaskAndRelayWithoutBeingAwaited) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  auto [coordinator_tx, coordinator_rx] = channels::bounded<core::CoordinatorEvent>(16);
  auto spawn = make_wifi_session_spawner(io.get_executor(), coordinator_tx, clock, receiver.random);
  auto [command_tx, command_rx] = channels::unbounded<SessionCommand>();
  wireless::WifiSessionStart start{
      service_for(ipad), receiver.identity, trust, std::move(command_rx), lock, WifiStartMode::Automatic, 42};
  spawn(std::move(start)); // returns before the session has done anything
  EXPECT_EQ(coordinator_rx.size(), 0u);
  time.settle();

  std::vector<core::CoordinatorEvent> relayed;
  while (auto event = coordinator_rx.try_recv())
    relayed.push_back(std::move(*event));
  ASSERT_EQ(relayed.size(), 2u);
  for (const auto& event : relayed) {
    EXPECT_EQ(event.session, std::optional<std::uint64_t>(42));
    EXPECT_EQ(event.origin, records::TransportKind::Wifi);
  }
  EXPECT_EQ(relayed[1].event,
            state_event(records::ConnectionState::error("Wireless trust was removed", link::ErrorKind::not_retryable)));
  EXPECT_TRUE(ipad.times_of(1).empty());
  ended = true; // the fixture's own session never ran
}

bool ipad_saw_close(const InProcessIpad& ipad) {
  return std::ranges::any_of(ipad.delivered,
                             [](const wireless::DeliveredMessage& m) { return m.kind == DatagramKind::Close; });
}

// What holds at the moment the manager's shutdown returns, which is when the coordinator ends and the runtime stops.
struct ShutdownSeen {
  bool returned = false;
  bool ipad_closed = false; // the iPad had the Close by then
  long trust_shares = 0;    // holders of the trust store by then
  std::chrono::nanoseconds took{};
};

ShutdownSeen shut_down(SessionFixture& fixture, WifiManager& manager, const InProcessIpad& ipad) {
  ShutdownSeen seen;
  const auto asked_at = fixture.clock.steady_now();
  asio::co_spawn(fixture.io, manager.shutdown(), [&](std::exception_ptr) {
    seen.ipad_closed = ipad_saw_close(ipad);
    seen.trust_shares = fixture.trust.use_count();
    seen.took = fixture.clock.steady_now() - asked_at;
    seen.returned = true;
  });
  // Whether it returned in time is `returned`, which the caller asserts.
  [[maybe_unused]] const auto waited = fixture.time.run_until([&] { return seen.returned; });
  return seen;
}

// A real manager whose sessions come from the real spawner and report to a coordinator channel the test reads,
// with one iPad found through discovery and a session started to it.
struct LiveManager {
  channels::Sender<core::CoordinatorEvent> coordinator_tx;
  std::optional<channels::Receiver<core::CoordinatorEvent>> coordinator_rx;
  channels::WatchSender<wireless::DiscoverySnapshot> snapshots_tx;
  std::optional<channels::WatchReceiver<wireless::DiscoverySnapshot>> snapshots;
  std::unique_ptr<WifiManager> manager;

  LiveManager(SessionFixture& fixture, InProcessIpad& ipad)
      : LiveManager(fixture, ipad, channels::bounded<core::CoordinatorEvent>(64),
                    channels::watch(wireless::DiscoverySnapshot{})) {}
  LiveManager(const LiveManager&) = delete; // the browser it spawns reads its snapshots in place

private:
  LiveManager(
      SessionFixture& fixture, InProcessIpad& ipad,
      std::pair<channels::Sender<core::CoordinatorEvent>, channels::Receiver<core::CoordinatorEvent>> coordinator,
      std::pair<channels::WatchSender<wireless::DiscoverySnapshot>,
                channels::WatchReceiver<wireless::DiscoverySnapshot>>
          discovery)
      : coordinator_tx(std::move(coordinator.first)), coordinator_rx(std::move(coordinator.second)),
        snapshots_tx(std::move(discovery.first)), snapshots(std::move(discovery.second)) {
    WifiManagerParts parts;
    parts.trust = fixture.trust;
    parts.identity = fixture.receiver.identity;
    parts.spawn_browser = [this](const std::string&) {
      // A browser task that has nothing left to end.
      auto [browser_ended_tx, browser_ended_rx] = channels::watch(true);
      return wireless::BrowserHandle{channels::Notify{}, std::move(*snapshots), 0, std::move(browser_ended_rx), false};
    };
    parts.spawn_session =
        make_wifi_session_spawner(fixture.io.get_executor(), coordinator_tx, fixture.clock, fixture.receiver.random);
    parts.clock = &fixture.clock;
    manager = std::make_unique<WifiManager>(std::move(parts));
    snapshots_tx.send(wireless::DiscoverySnapshot{{fixture.service_for(ipad)}, false});
    manager->take_discovery();
    EXPECT_TRUE(manager->connect_endpoint(session_endpoint(fixture.service_for(ipad)), {}));
  }
};

// The receiver's shutdown with a Wi-Fi session up: the coordinator has stopped reading and closed its channel, and
// the manager's shutdown closes the link (the iPad gets the Close) and returns only once the session's task and
// relay have ended, well within a second. Nothing of the session is left suspended on the runtime (a leftover would
// keep its share of the trust store, and the sanitized run reports its frame as leaked).
TEST_F(SessionFixture, ShuttingDownTheManagerClosesItsLiveSessionAndLeavesNoTaskBehind) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  LiveManager live(*this, ipad);
  auto& manager = live.manager;
  auto& coordinator_rx = live.coordinator_rx;
  ASSERT_TRUE(time.run_until([&] { return !ipad.delivered.empty(); })); // our Hello
  ipad.send_link(DatagramKind::Control, tablet_hello_payload());
  bool connected = false;
  ASSERT_TRUE(time.run_until([&] {
    while (auto event = coordinator_rx->try_recv())
      connected = connected || is_state(event->event, Kind::Connected);
    return connected;
  }));
  const auto shares_while_linked = trust.use_count(); // the test, the manager and the session task

  coordinator_rx.reset();
  const auto seen = shut_down(*this, *manager, ipad);
  ASSERT_TRUE(seen.returned);
  EXPECT_LT(seen.took, 1s);
  EXPECT_TRUE(seen.ipad_closed);
  EXPECT_EQ(seen.trust_shares, shares_while_linked - 1) << "the session task still holds its inputs";
  EXPECT_FALSE(manager->has_session());
  manager.reset();
  EXPECT_EQ(trust.use_count(), 1);
}

// A session replaced shortly before the shutdown may still be closing its link: the shutdown waits for it too.
TEST_F(SessionFixture, ShutdownAlsoWaitsForTheTasksOfASessionEndedJustBefore) {
  store_trusted_peer();
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, wireless::test::stored_secret);
  LiveManager live(*this, ipad);
  auto& manager = live.manager;
  auto& coordinator_rx = live.coordinator_rx;
  ASSERT_TRUE(time.run_until([&] { return !ipad.delivered.empty(); }));
  ASSERT_TRUE(manager->close_session()); // its tasks now close the link
  coordinator_rx.reset();
  const auto seen = shut_down(*this, *manager, ipad);
  ASSERT_TRUE(seen.returned);
  EXPECT_TRUE(seen.ipad_closed);
  EXPECT_EQ(seen.trust_shares, 2) << "the ended session's task still holds its inputs"; // the test's and the manager's
}

} // namespace
} // namespace tessaline::wifi::testing
