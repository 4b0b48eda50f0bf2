#include "app/core/loop_waits.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "support/channels/queue.hpp"
#include "support/virtual_time.hpp"

#include "support/coroutine_frames.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;

class LoopWaitsTest : public ::testing::Test {
protected:
  ManualClock clock;
  asio::io_context io;
  VirtualTime time{io, clock};
  LoopWaits waits{io.get_executor()};
  int wakes = 0;
  bool parked = false;

  // Parks one task in next(), as the loop does, and counts its wake-ups.
  void park() {
    parked = true;
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> {
          co_await waits.next();
          ++wakes;
          parked = false;
        },
        asio::detached);
  }

  // Runs what is ready; a context that ran out of work stops, so it is restarted first.
  void settle() {
    io.restart();
    io.poll();
  }
};

TEST_F(LoopWaitsTest, AKeptChannelWaitWakesTheParkedLoopOnceAValueArrives) {
  auto [tx, rx] = channels::unbounded<int>();
  waits.keep(0, &rx);
  park();
  settle();
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 1);
  // Nothing is taken by the wait: the value is still there for the loop's own look.
  EXPECT_EQ(rx.try_recv(), 1);
}

TEST_F(LoopWaitsTest, KeepingTheSameSourceAgainLeavesItsParkedWait) {
  auto [tx, rx] = channels::unbounded<int>();
  waits.keep(0, &rx);
  waits.keep(0, &rx);
  waits.keep(0, &rx);
  park();
  EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 1);
  // Exactly one wait was parked, and it completed: the next value wakes nobody until a wait is kept again.
  park();
  EXPECT_EQ(tx.try_send(2), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 1);
  waits.keep(0, &rx); // the value is already there: the wait completes at once
  settle();
  EXPECT_EQ(wakes, 2);
}

TEST_F(LoopWaitsTest, AValueArrivingWhileTheLoopIsBusyWakesItsNextWaitAtOnce) {
  auto [tx, rx] = channels::unbounded<int>();
  waits.keep(0, &rx);
  EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent);
  settle(); // the wait completes with nobody parked
  park();
  settle();
  EXPECT_EQ(wakes, 1);
}

TEST_F(LoopWaitsTest, ASlotGivenAnotherSourceDropsTheWaitOnTheFirst) {
  auto [old_tx, old_rx] = channels::unbounded<int>();
  auto [new_tx, new_rx] = channels::unbounded<int>();
  waits.keep(1, &old_rx);
  waits.keep(1, &new_rx);
  park();
  EXPECT_EQ(old_tx.try_send(1), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(new_tx.try_send(2), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 1);
}

// A parked wait stands for "nothing there": it ends as soon as a value arrives, at once when the value is sent on
// the loop's executor, and by the posted wake-up when it comes from elsewhere, which wakes the loop to look.
TEST_F(LoopWaitsTest, AParkedWaitMeansItsSourceHoldsNothing) {
  auto [tx, rx] = channels::unbounded<int>();
  auto [other_tx, other_rx] = channels::unbounded<int>();
  EXPECT_FALSE(waits.parked_on(0, &rx));
  waits.keep(0, &rx);
  EXPECT_TRUE(waits.parked_on(0, &rx));
  EXPECT_FALSE(waits.parked_on(0, &other_rx));
  park();
  settle();

  asio::post(io, [&tx = tx, &rx = rx, this] {
    EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent);
    EXPECT_FALSE(waits.parked_on(0, &rx)) << "ended inside the send";
  });
  settle();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(rx.try_recv(), 1);

  waits.keep(0, &rx);
  park();
  EXPECT_EQ(tx.try_send(2), channels::TrySend::Sent); // from outside the executor
  settle();
  EXPECT_FALSE(waits.parked_on(0, &rx));
  EXPECT_EQ(wakes, 2);
}

// A slot's waits share one cancellation: the completion of a wait dropped earlier, which comes after the slot's
// next wait was armed (its success already on its way when it was dropped, or its own cancellation), must leave
// the next one both waking the loop and cancellable, or a wait would stay parked and keep the context busy.
TEST_F(LoopWaitsTest, AWaitDroppedBeforeItsCompletionRanLeavesTheSlotsNextWaitWhole) {
  auto [first_tx, first_rx] = channels::unbounded<int>();
  auto [next_tx, next_rx] = channels::unbounded<int>();
  for (const bool value_on_its_way : {true, false}) {
    SCOPED_TRACE(value_on_its_way ? "its success on its way" : "its cancellation on its way");
    // Arms the next wait on slot 0 after dropping the first; the first's completion runs after it.
    auto first_then_next = [&] {
      waits.keep(0, &first_rx);
      if (value_on_its_way) {
        EXPECT_EQ(first_tx.try_send(1), channels::TrySend::Sent); // from outside the executor: posted, not run
      }
      waits.keep(0, &next_rx);
      settle();
      EXPECT_TRUE(waits.parked_on(0, &next_rx));
      (void)first_rx.try_recv();
    };

    // The next wait still wakes the loop.
    const int before = wakes;
    first_then_next();
    EXPECT_EQ(next_tx.try_send(2), channels::TrySend::Sent);
    settle();
    EXPECT_FALSE(waits.parked_on(0, &next_rx));
    park();
    settle();
    EXPECT_EQ(wakes, before + 1) << "woken once, by the next wait alone";
    EXPECT_EQ(next_rx.try_recv(), 2);

    // And it is still cancelled with the others.
    first_then_next();
    waits.cancel_all();
    settle();
    EXPECT_FALSE(waits.parked_on(0, &next_rx));
    EXPECT_TRUE(io.stopped()) << "a parked wait would keep the context busy";
    EXPECT_EQ(next_tx.try_send(3), channels::TrySend::Sent);
    park();
    settle();
    EXPECT_EQ(wakes, before + 1) << "the cancelled wait wakes nobody";
    EXPECT_TRUE(parked);
    waits.keep(0, &next_rx); // the value is there: the parked task ends
    settle();
    EXPECT_EQ(next_rx.try_recv(), 3);
  }
}

TEST_F(LoopWaitsTest, NoSourceDropsTheSlotsWait) {
  auto [tx, rx] = channels::unbounded<int>();
  waits.keep(2, &rx);
  waits.keep<channels::Receiver<int>>(2, nullptr);
  park();
  EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 0);
}

// A wait the channel had already completed when its slot was dropped for good keeps nothing: neither the context
// busy nor a wake-up for the loop.
TEST_F(LoopWaitsTest, ASlotDroppedWhileItsValueWasOnItsWayKeepsNothing) {
  auto [tx, rx] = channels::unbounded<int>();
  waits.keep(2, &rx);
  EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent); // from outside the executor: posted, not run
  waits.drop(2);
  settle();
  EXPECT_TRUE(io.stopped()) << "the completed wait is still held";
  park();
  settle();
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(rx.try_recv(), 1);
  waits.keep(2, &rx);
  EXPECT_EQ(tx.try_send(2), channels::TrySend::Sent);
  settle();
  EXPECT_EQ(wakes, 1) << "the slot waits again";
}

TEST_F(LoopWaitsTest, TheTimerWakesTheLoopAtItsExpiryAndNotBefore) {
  Timer timer(io.get_executor(), clock);
  Timer spare(io.get_executor(), clock);
  waits.keep_timers(timer, spare, clock.steady_now() + 30ms, Timer::TimePoint::max());
  park();
  ASSERT_TRUE(time.advance(29ms));
  EXPECT_EQ(wakes, 0);
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(wakes, 1);
}

TEST_F(LoopWaitsTest, ANewExpiryReplacesTheParkedTimerWait) {
  Timer timer(io.get_executor(), clock);
  Timer spare(io.get_executor(), clock);
  const auto start = clock.steady_now();
  const auto keep = [&](Timer::TimePoint at) { waits.keep_timers(timer, spare, at, Timer::TimePoint::max()); };
  keep(start + 10ms);
  keep(start + 10ms); // unchanged: the same wait stays
  keep(start + 20ms);
  park();
  ASSERT_TRUE(time.advance(19ms));
  EXPECT_EQ(wakes, 0); // the dropped wait for 10 ms woke nobody
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(wakes, 1);
}

// Two timers for the next deadline and the one after: the wait for the one after stays parked on its timer when it
// becomes the next, and the timer that fired takes the deadline after that.
TEST_F(LoopWaitsTest, TwoTimersWakeTheLoopAtEachDeadlineAndKeepTheLaterWait) {
  Timer first(io.get_executor(), clock);
  Timer second(io.get_executor(), clock);
  const auto start = clock.steady_now();
  waits.keep_timers(first, second, start + 10ms, start + 30ms);
  park();
  ASSERT_TRUE(time.advance(9ms));
  EXPECT_EQ(wakes, 0);
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(wakes, 1);
  waits.keep_timers(first, second, start + 30ms, start + 50ms);
  EXPECT_EQ(second.expiry(), start + 30ms) << "the parked wait for 30 ms stays where it was";
  EXPECT_EQ(first.expiry(), start + 50ms) << "the timer that fired takes the deadline after it";
  park();
  ASSERT_TRUE(time.advance(19ms));
  EXPECT_EQ(wakes, 1);
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(wakes, 2);
  waits.keep_timers(first, second, start + 50ms, Timer::TimePoint::max());
  park();
  ASSERT_TRUE(time.advance(20ms));
  EXPECT_EQ(wakes, 3);
}

TEST_F(LoopWaitsTest, ADeadlineNoLongerWantedWakesNobody) {
  Timer first(io.get_executor(), clock);
  Timer second(io.get_executor(), clock);
  const auto start = clock.steady_now();
  waits.keep_timers(first, second, start + 10ms, start + 20ms);
  waits.keep_timers(first, second, start + 15ms, Timer::TimePoint::max()); // both deadlines gone
  park();
  ASSERT_TRUE(time.advance(14ms));
  EXPECT_EQ(wakes, 0);
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(wakes, 1);
  park();
  ASSERT_TRUE(time.advance(20ms));
  EXPECT_EQ(wakes, 1) << "no wait is left for 10 or 20 ms";
  waits.cancel_all();
}

TEST_F(LoopWaitsTest, CancellingEveryWaitLeavesNothingParkedAndWakesNobody) {
  auto [tx, rx] = channels::unbounded<int>();
  auto [other_tx, other_rx] = channels::bounded<int>(4);
  Timer timer(io.get_executor(), clock);
  Timer spare(io.get_executor(), clock);
  waits.keep(0, &rx);
  waits.keep(3, &other_rx);
  waits.keep_timers(timer, spare, clock.steady_now() + 30ms, clock.steady_now() + 60ms);
  waits.cancel_all();
  // A parked wait keeps the context busy; with none left, running it returns.
  io.run();
  EXPECT_EQ(tx.try_send(1), channels::TrySend::Sent);
  EXPECT_EQ(other_tx.try_send(1), channels::TrySend::Sent);
  park();
  settle();
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(parked);
}

} // namespace
} // namespace tessaline::core
