#include "app/wifi/session_relay.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "app/wifi/wifi_session_spawner.hpp"
#include "app/wifi/wifi_session_task.hpp"
#include "tests/app/wifi/wifi_session_test_support.hpp"
#include "tests/app/wifi/wifi_test_support.hpp"

namespace tessaline::wifi::testing {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_EQ(std::get<core::WifiEvent>(first->event).event, state_event(records::ConnectionState::handshaking()));
  EXPECT_EQ(std::get<core::WifiEvent>(second->event).event, (SessionEvent{SessionEvent::Hello{800, 600}}));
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
  core::WifiSessionStart start{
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
  EXPECT_EQ(std::get<core::WifiEvent>(relayed[1].event).event,
            state_event(records::ConnectionState::error("Wireless trust was removed")));
  EXPECT_TRUE(ipad.times_of(1).empty());
  ended = true; // the fixture's own session never ran
}

} // namespace
} // namespace tessaline::wifi::testing
