/*
 * Pins down the command channel and the start-up barrier by direct calls, with no event loop
 * running: the position of command types in the variant, what a send returns before and after the
 * receiver is gone, and which barrier ends are joined.
 */
#include "app/core/coordinator_command.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace tessaline::core {
namespace {

// The tray and the start-up send by position; the order of the variants is part of the channel's contract.
TEST(CoordinatorCommand, VariantsKeepTheirOrder) {
  using V = decltype(CoordinatorCommand::variant);
  EXPECT_EQ((std::variant_size_v<V>), 8u);
  EXPECT_EQ(V(CoordinatorCommand::SelectDevice{}).index(), 0u);
  EXPECT_EQ(V(CoordinatorCommand::ReconnectLast{}).index(), 1u);
  EXPECT_EQ(V(CoordinatorCommand::SetPencilMode{}).index(), 2u);
  EXPECT_EQ(V(CoordinatorCommand::DisplayChanged{}).index(), 3u);
  EXPECT_EQ(V(CoordinatorCommand::ControlInbox{}).index(), 4u);
  EXPECT_EQ(V(CoordinatorCommand::StopUsb{}).index(), 5u);
  // ApplyUpdate owns the sending end of a oneshot, so one is made and moved in; it must come last
  // of the eight, at index 7.
  auto [reply, replied] = channels::oneshot<Signal>();
  EXPECT_EQ(V(CoordinatorCommand::ApplyUpdate{std::move(reply)}).index(), 7u);
}

TEST(CoordinatorCommand, SendsNeverWaitAndAClosedChannelGivesTheCommandBack) {
  auto [sender, receiver] = make_command_channel();
  // Nothing is received between these sends, so a queue with room for fewer than 100 would fail
  // here.
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(sender.try_send(CoordinatorCommand{CoordinatorCommand::DisplayChanged{}}), channels::TrySend::Sent);
  EXPECT_EQ(receiver.size(), 100u);
  { auto dropped = std::move(receiver); }
  auto [ack_tx, ack_rx] = channels::oneshot<Signal>();
  EXPECT_EQ(sender.try_send(CoordinatorCommand{CoordinatorCommand::Shutdown{std::move(ack_tx)}}),
            channels::TrySend::Closed);
  // The dropped command took the acknowledgement's sending end with it: the waiting side ends at once.
  auto outcome = ack_rx.poll();
  // The outer value says the wait is over; the inner one would hold the Signal, and stays empty
  // because the sender went unused.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

TEST(UpdateStartupBarrier, EachSideReachesTheOther) {
  auto barrier = make_update_startup_barrier();
  EXPECT_EQ(barrier.coordinator.startup_finished.try_send(Signal{}), channels::TrySend::Sent);
  EXPECT_TRUE(barrier.tray.startup_finished.try_recv().has_value());
  EXPECT_EQ(barrier.tray.commitment.try_send(Signal{}), channels::TrySend::Sent);
  EXPECT_TRUE(barrier.coordinator.commitment.try_recv().has_value());
}

} // namespace
} // namespace tessaline::core
