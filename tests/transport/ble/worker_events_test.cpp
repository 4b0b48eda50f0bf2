/*
 * Checks that deliver_event puts an event into the worker's bounded channel, waits while the
 * channel is full, and gives up with an error when the worker retires or the receiver is gone.
 * Each test spawns the delivery, runs it as far as it can go, and then makes room or sends a
 * retire deadline to let it finish. An empty result means that the delivery is still waiting.
 */
#include "transport/ble/worker_events.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "tests/transport/ble/drive.hpp"

namespace tessaline::ble {
namespace {

using transport::TransportEvent;

TransportEvent state_event(std::string text) {
  return TransportEvent{TransportEvent::State{transport::LinkState::Problem, std::move(text)}};
}

// Throws for an event that is not a State, which is enough here because state_event makes all the
// events sent.
std::string state_text(const TransportEvent& event) { return std::get<TransportEvent::State>(event.variant).text; }

struct Rig {
  asio::io_context io;
  transport::EventChannel channel = transport::make_event_channel();
  decltype(channels::watch(RetireDeadline{})) retire = channels::watch(RetireDeadline{});
  RetireSignal& signal() { return retire.second; }
  // Leaves the channel with no room.
  ::testing::AssertionResult fill_channel() {
    // Uses try_send, which does not wait, so a channel with less room than its stated capacity
    // fails with the index instead of hanging.
    for (std::size_t i = 0; i < transport::event_channel_capacity; ++i)
      if (channel.sink->sender().try_send(state_event("filler")) != channels::TrySend::Sent)
        return ::testing::AssertionFailure() << "filler " << i << " was not taken";
    return ::testing::AssertionSuccess();
  }
};

TEST(WorkerEvents, AChannelWithRoomTakesTheEventAtOnce) {
  Rig rig;
  auto sent = testing::spawn(rig.io, deliver_event(rig.channel.sink, state_event("first"), rig.signal()));
  testing::run_ready(rig.io);
  ASSERT_TRUE(sent->has_value());
  EXPECT_TRUE(**sent);
  auto received = rig.channel.receiver.try_recv();
  ASSERT_TRUE(received);
  EXPECT_EQ(state_text(*received), "first");
}

TEST(WorkerEvents, AFullChannelWaitsForRoomAndKeepsTheEvent) {
  Rig rig;
  ASSERT_TRUE(rig.fill_channel());
  auto sent = testing::spawn(rig.io, deliver_event(rig.channel.sink, state_event("waiting"), rig.signal()));
  testing::run_ready(rig.io);
  EXPECT_FALSE(sent->has_value()) << "a full channel has no room yet";
  // Taking one filler frees the single place that the waiting delivery needs.
  ASSERT_TRUE(rig.channel.receiver.try_recv());
  testing::run_ready(rig.io);
  ASSERT_TRUE(sent->has_value());
  EXPECT_TRUE(**sent);
  std::string last;
  // Empties the channel in order; the delayed event has to come out last, behind the remaining
  // fillers.
  while (auto received = rig.channel.receiver.try_recv())
    last = state_text(*received);
  EXPECT_EQ(last, "waiting");
}

TEST(WorkerEvents, AWaitEndsWithTheStopWhenTheWorkerRetires) {
  Rig rig;
  ASSERT_TRUE(rig.fill_channel());
  auto sent = testing::spawn(rig.io, deliver_event(rig.channel.sink, state_event("dropped"), rig.signal()));
  testing::run_ready(rig.io);
  ASSERT_FALSE(sent->has_value());
  // The value of the deadline does not matter here: the clock's epoch is enough to end the wait.
  rig.retire.first.send(SteadyTime{});
  testing::run_ready(rig.io);
  ASSERT_TRUE(sent->has_value());
  ASSERT_FALSE(**sent);
  EXPECT_EQ((*sent)->error().message(), transport_stopped_text);
}

TEST(WorkerEvents, ARetiredWorkerOrAClosedChannelDeliversNothing) {
  Rig rig;
  {
    // A separate channel, so that its receiver can be destroyed while the rig's own stays open for
    // the second half.
    auto [sender, receiver] = channels::bounded<TransportEvent>(transport::event_channel_capacity);
    auto sink = std::make_shared<const transport::EventSink>(std::move(sender));
    { auto gone = std::move(receiver); }
    auto sent = testing::spawn(rig.io, deliver_event(sink, state_event("late"), rig.signal()));
    testing::run_ready(rig.io);
    ASSERT_TRUE(sent->has_value());
    ASSERT_FALSE(**sent);
    EXPECT_EQ((*sent)->error().message(), "transport event receiver closed");
  }
  // The rig's channel is open and empty, so only the retire deadline can make this delivery fail.
  rig.retire.first.send(SteadyTime{});
  auto sent = testing::spawn(rig.io, deliver_event(rig.channel.sink, state_event("late"), rig.signal()));
  testing::run_ready(rig.io);
  ASSERT_TRUE(sent->has_value());
  ASSERT_FALSE(**sent);
  EXPECT_EQ((*sent)->error().message(), transport_stopped_text);
  EXPECT_FALSE(rig.channel.receiver.try_recv());
}

} // namespace
} // namespace tessaline::ble
