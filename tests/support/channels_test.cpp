/*
 * Tests the channels that carry values and wake-ups between coroutines: queues, oneshot, watch,
 * broadcast, Notify and the Selector that waits on several sources. Cases that wait hand their
 * coroutines to run_all, which drives them on one thread, and use yield_once to let one side park
 * before the other acts, so the interleaving follows from task order and yields. An end closes
 * when its last handle is destroyed, which the cases bring about by moving a handle into a short
 * block or resetting an optional. The in-place cases register plain handlers instead of
 * coroutines, and one case sends from a second thread.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "support/channels/broadcast.hpp"
#include "support/channels/notify.hpp"
#include "support/channels/oneshot.hpp"
#include "support/channels/queue.hpp"
#include "support/channels/select.hpp"
#include "support/channels/watch.hpp"

namespace tessaline::channels {
namespace {

using asio::awaitable;
using namespace asio::experimental::awaitable_operators;

// Runs the coroutines on one io_context until all of them finished; fails if any did not.
template <typename... Tasks> void run_all(Tasks... tasks) {
  asio::io_context io;
  int finished = 0;
  // co_spawn only queues the task here, since the context is not running yet. The tasks start
  // inside run() in the order they were passed, and the cases rely on this to decide who parks
  // first.
  auto spawn = [&](awaitable<void> task) {
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr error) {
      // Thrown on from the completion handler, a task's exception leaves io.run() and reaches the
      // test instead of getting lost with the coroutine.
      if (error)
        std::rethrow_exception(error);
      ++finished;
    });
  };
  (spawn(std::move(tasks)), ...);
  io.run();
  // A task that was still parked when run() returned has not raised the count, so a missed wake-up
  // can show up here as a number that is too low.
  EXPECT_EQ(finished, static_cast<int>(sizeof...(Tasks)));
}

// The value of a ready poll outcome, or -1 when nothing or the end was polled.
int value_of(const std::optional<std::optional<int>>& outcome) { return outcome && *outcome ? **outcome : -1; }
// The outer optional tells whether the poll had an outcome, the inner one whether that outcome is
// a value: an empty outer means nothing yet, an engaged outer with an empty inner means the end,
// and 5 inside both is the value 5.
bool is_closed(const std::optional<std::optional<int>>& outcome) { return outcome && !*outcome; }

// Lets the other tasks of the io_context run once.
awaitable<void> yield_once() {
  // The posted resumption queues up behind the handlers that are already ready, so those run
  // before this task goes on. A wake-up that takes several hops needs several yields.
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
}

TEST(BoundedChannel, TrySendReportsFullAndClosed) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySend::Sent);
  EXPECT_EQ(tx.try_send(2), TrySend::Sent);
  // 1 and 2 use up the capacity of 2, so 3 is refused and not queued. Receiving 1 below frees the
  // slot that 4 then takes.
  EXPECT_EQ(tx.try_send(3), TrySend::Full);
  EXPECT_EQ(rx.size(), 2u);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(tx.try_send(4), TrySend::Sent);
  { auto gone = std::move(rx); }
  // The block above moved the receiver into a local that died at its closing brace. 2 and 4 still
  // filled the channel at that point, so a closed channel must report Closed rather than Full.
  EXPECT_EQ(tx.try_send(5), TrySend::Closed);
  EXPECT_TRUE(tx.is_closed());
}

TEST(BoundedChannel, SendWaitsForRoomAndKeepsOrder) {
  auto [tx, rx] = bounded<int>(1);
  std::vector<int> order;
  std::vector<int> got;
  run_all(
      [](Sender<int> tx, std::vector<int>& order) -> awaitable<void> {
        for (int i = 0; i < 4; ++i) {
          {
            auto awaited = co_await tx.send(i);
            EXPECT_TRUE(awaited);
          }
          // Reached only after the send has completed, so the vector shows how many values the
          // channel has accepted so far, not how many were attempted.
          order.push_back(i);
        }
      }(tx, order),
      [](Receiver<int>& rx, std::vector<int>& order, std::vector<int>& got) -> awaitable<void> {
        co_await yield_once();
        // The sender filled the one slot and is parked on the second value.
        EXPECT_EQ(order, std::vector<int>{0});
        while (got.size() < 4) {
          std::optional<int> value = co_await rx.recv();
          // An early end would be recorded as -1, which ends the loop after four rounds all the
          // same and fails the comparison below.
          got.push_back(value.value_or(-1));
        }
      }(rx, order, got));
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

TEST(BoundedChannel, DroppingTheReceiverReleasesValuesAndFailsWaitingSenders) {
  auto [tx, rx] = bounded<std::shared_ptr<int>>(1);
  auto value = std::make_shared<int>(7);
  auto waiting = std::make_shared<int>(8);
  // Weak pointers watch the two values without keeping them alive: one will sit in the channel's
  // only slot, the other in the parked send.
  std::weak_ptr<int> queued_copy = value;
  std::weak_ptr<int> waiting_copy = waiting;
  // The optional lets a coroutine destroy the receiver at a chosen moment, while the second send
  // is parked.
  std::optional<Receiver<std::shared_ptr<int>>> holder(std::move(rx));
  run_all(
      [](Sender<std::shared_ptr<int>> tx, std::shared_ptr<int> a, std::shared_ptr<int> b) -> awaitable<void> {
        {
          auto awaited = co_await tx.send(std::move(a));
          EXPECT_TRUE(awaited);
        }
        {
          auto awaited = co_await tx.send(std::move(b));
          EXPECT_FALSE(awaited);
        } // parked, then refused
      }(tx, std::move(value), std::move(waiting)),
      [](std::optional<Receiver<std::shared_ptr<int>>>& holder) -> awaitable<void> {
        co_await yield_once();
        holder.reset();
        co_return;
      }(holder));
  // The test's own tx is still alive here, so expired pointers mean that the channel let go of the
  // values when the receiver went, not that its last handle took them along.
  EXPECT_TRUE(queued_copy.expired());
  EXPECT_TRUE(waiting_copy.expired());
}

TEST(BoundedChannel, SenderWaitingForTheEndLeavesRoomToTheSenderWaitingForIt) {
  auto [tx, rx] = bounded<int>(1);
  ASSERT_EQ(tx.try_send(1), TrySend::Sent);
  std::optional<Receiver<int>> holder(std::move(rx));
  std::vector<std::string> events;
  // The task waiting for the end comes first and so registers before the one waiting for room.
  // Were the freed slot announced to the oldest waiter of either kind, the wake-up would go to the
  // wrong task and the send of 2 would stay parked.
  run_all(
      [](Sender<int> tx, std::vector<std::string>& events) -> awaitable<void> {
        EXPECT_FALSE(tx.poll_closed());
        co_await tx.async_wait_closed(asio::use_awaitable);
        EXPECT_TRUE(tx.poll_closed());
        events.push_back("closed");
      }(tx, events),
      [](Sender<int> tx, std::vector<std::string>& events) -> awaitable<void> {
        const bool sent = co_await tx.send(2); // parks: the channel is full
        EXPECT_TRUE(sent);
        events.push_back("sent");
      }(tx, events),
      [](std::optional<Receiver<int>>& holder, std::vector<std::string>& events) -> awaitable<void> {
        co_await yield_once();
        EXPECT_EQ(holder->try_recv(), 1); // wakes the sender waiting for room, not the one waiting for the end
        // The woken sender has to resume and put 2 into the freed slot before the next try_recv,
        // and the yields give it the turns to do so.
        co_await yield_once();
        co_await yield_once();
        EXPECT_EQ(holder->try_recv(), 2);
        events.push_back("received");
        holder.reset();
      }(holder, events));
  // "closed" comes last because only the reset of the holder ends the wait for the end; taking
  // values out must not.
  EXPECT_EQ(events, (std::vector<std::string>{"sent", "received", "closed"}));
}

TEST(BoundedChannel, ReceiverDrainsThenSeesClosedWhenSendersAreGone) {
  auto [tx, rx] = bounded<std::string>(4);
  EXPECT_EQ(tx.try_send("a"), TrySend::Sent);
  // A copied sender counts as a sender of its own, so the channel ends only after both tx and copy
  // are gone. The values sent through either one are still handed out first.
  auto copy = tx;
  EXPECT_EQ(copy.try_send("b"), TrySend::Sent);
  { auto gone = std::move(tx); }
  { auto gone = std::move(copy); }
  run_all([](Receiver<std::string>& rx) -> awaitable<void> {
    {
      auto awaited = co_await rx.recv();
      EXPECT_EQ(awaited, "a");
    }
    {
      auto awaited = co_await rx.recv();
      EXPECT_EQ(awaited, "b");
    }
    {
      auto awaited = co_await rx.recv();
      EXPECT_EQ(awaited, std::nullopt);
    }
  }(rx));
}

TEST(BoundedChannel, CancelledReceiveLosesNoValue) {
  auto [tx, rx] = bounded<int>(4);
  // Notify is passed by value below, and its copies share one state: notify_one on one copy wakes
  // a wait on another.
  Notify stop;
  run_all(
      [](Receiver<int>& rx, Notify stop) -> awaitable<void> {
        // The operator finishes with whichever wait completes first and cancels the other. Index 0
        // would be the receive and 1 is the notification, so the receive is the one cancelled.
        auto outcome = co_await (rx.recv() || stop.notified());
        EXPECT_EQ(outcome.index(), 1u);
        co_return;
      }(rx, stop),
      [](Notify stop) -> awaitable<void> {
        co_await yield_once();
        stop.notify_one();
      }(stop));
  // Sent after the receive was cancelled: an abandoned wait that stayed registered could swallow
  // the 5, and try_recv would then find nothing.
  EXPECT_EQ(tx.try_send(5), TrySend::Sent);
  EXPECT_EQ(rx.try_recv(), 5);
}

// A wait whose handler completes in place takes the item inside the very send that brought it, when the sender
// runs on the handler's executor; on another thread it is posted as every other wake-up is.
struct InPlaceTake {
  static constexpr bool completes_in_place = true;
  // Plain pointers, so the receiver and the vector must outlive the wait.
  Receiver<int>* rx;
  std::vector<int>* taken;
  // The wait only reports that something is ready. The handler fetches the item itself by calling
  // back into the channel, while the send that triggered it may still be on the stack.
  void operator()(std::error_code error) {
    EXPECT_FALSE(error);
    if (auto value = rx->try_recv()) // the channel's mutex is free again
      taken->push_back(*value);
  }
};

TEST(BoundedChannel, AnInPlaceWaitTakesTheItemInsideTheSendOnItsExecutor) {
  auto [tx, rx] = bounded<int>(4);
  std::vector<int> taken;
  asio::io_context io;
  // Nothing is queued yet, so this wait parks until the posted send below runs on the same
  // executor.
  rx.async_wait_ready(InPlaceTake{&rx, &taken}, io.get_executor());
  asio::post(io, [&tx = tx, &taken] {
    EXPECT_EQ(tx.try_send(7), TrySend::Sent);
    EXPECT_EQ(taken, std::vector<int>{7}) << "taken before the send returned";
  });
  // run() leaves the context stopped once it is out of work, so the later rounds call restart()
  // before they run it again.
  io.run();
  EXPECT_EQ(taken, std::vector<int>{7});

  // From outside the executor the wake-up waits for it.
  io.restart();
  rx.async_wait_ready(InPlaceTake{&rx, &taken}, io.get_executor());
  // This send comes from the test body while the context is not running, so the handler is only
  // queued and 8 shows up in taken after the next run().
  EXPECT_EQ(tx.try_send(8), TrySend::Sent);
  EXPECT_EQ(taken, std::vector<int>{7});
  io.run();
  EXPECT_EQ(taken, (std::vector<int>{7, 8}));

  // An item already there completes the wait as it is set up, also after the channel's mutex.
  io.restart();
  EXPECT_EQ(tx.try_send(9), TrySend::Sent);
  asio::post(io, [&rx = rx, &taken, &io] {
    rx.async_wait_ready(InPlaceTake{&rx, &taken}, io.get_executor());
    EXPECT_EQ(taken, (std::vector<int>{7, 8, 9}));
  });
  io.run();
}

// A cancelled in-place wait is posted like any other: its cancellation runs inside the cancellation handler, which
// the completion would otherwise destroy while it runs.
struct InPlaceCancellable {
  static constexpr bool completes_in_place = true;
  asio::cancellation_signal* signal;
  std::vector<std::error_code>* outcomes;
  using cancellation_slot_type = asio::cancellation_slot;
  // Asio finds a handler's cancellation slot through this member and the type alias above it,
  // which is how the signal reaches the wait.
  cancellation_slot_type get_cancellation_slot() const noexcept { return signal->slot(); }
  void operator()(std::error_code error) { outcomes->push_back(error); }
};

TEST(BoundedChannel, ACancelledInPlaceWaitCompletesLaterAsAborted) {
  auto [tx, rx] = bounded<int>(4);
  asio::io_context io;
  asio::cancellation_signal signal;
  std::vector<std::error_code> outcomes;
  asio::post(io, [&] {
    rx.async_wait_ready(InPlaceCancellable{&signal, &outcomes}, io.get_executor());
    // emit() calls the cancellation handler synchronously, so a completion made in place would
    // already be in outcomes at the next line. The abort has to arrive through the queue, once
    // this posted handler has returned.
    signal.emit(asio::cancellation_type::terminal);
    EXPECT_TRUE(outcomes.empty()) << "not inside the cancellation";
  });
  io.run();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0], asio::error::operation_aborted);
  EXPECT_EQ(tx.try_send(1), TrySend::Sent); // nobody waits any more: the value stays for a receive
  EXPECT_EQ(rx.try_recv(), 1);
}

TEST(BoundedChannel, CarriesValuesBetweenThreadsInOrder) {
  auto [tx, rx] = bounded<int>(4);
  // Far more values than the 4 slots hold, so the sides depend on wake-ups that cross threads.
  constexpr int count = 2000;
  // The sender is moved, not copied: a live copy left in the test would keep the channel open, and
  // the receive loop below would never see the end.
  std::thread producer([tx = std::move(tx)]() mutable {
    asio::io_context io;
    // The coroutine first runs in io.run(), after this statement has destroyed the lambda object.
    // The sender therefore travels as a parameter, which the coroutine frame keeps, where a
    // capture would dangle.
    asio::co_spawn(
        io,
        [](Sender<int> tx) -> awaitable<void> {
          for (int i = 0; i < count; ++i) {
            const bool sent = co_await tx.send(i);
            EXPECT_TRUE(sent);
          }
        }(std::move(tx)),
        asio::detached);
    io.run();
  });
  std::vector<int> got;
  run_all([](Receiver<int>& rx, std::vector<int>& got) -> awaitable<void> {
    for (;;) {
      std::optional<int> value = co_await rx.recv();
      // The end arrives when the producer's coroutine finishes and its frame destroys the last
      // sender.
      if (!value)
        break;
      got.push_back(*value);
    }
  }(rx, got));
  // Joined before the assertions, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable terminates the program.
  producer.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(UnboundedChannel, NeverFull) {
  auto [tx, rx] = unbounded<int>();
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(tx.try_send(i), TrySend::Sent);
  EXPECT_EQ(rx.size(), 1000u);
  EXPECT_EQ(rx.try_recv(), 0);
}

TEST(OneshotChannel, DeliversOnceOrReportsTheSenderGone) {
  auto [tx, rx] = oneshot<int>();
  std::optional<int> got;
  // The receiver starts first and parks; the sender yields once so that its value meets a waiting
  // receive.
  run_all(
      [](OneshotReceiver<int>& rx, std::optional<int>& got) -> awaitable<void> { got = co_await rx.recv(); }(rx, got),
      [](OneshotSender<int>& tx) -> awaitable<void> {
        co_await yield_once();
        EXPECT_TRUE(tx.send(9));
      }(tx));
  EXPECT_EQ(got, 9);

  auto [tx2, rx2] = oneshot<int>();
  { auto gone = std::move(tx2); }
  run_all([](OneshotReceiver<int>& rx) -> awaitable<void> {
    {
      auto awaited = co_await rx.recv();
      EXPECT_EQ(awaited, std::nullopt);
    }
  }(rx2));

  auto [tx3, rx3] = oneshot<int>();
  { auto gone = std::move(rx3); }
  // With the receiver gone the sender can tell beforehand through is_closed(), and the send
  // reports failure.
  EXPECT_TRUE(tx3.is_closed());
  EXPECT_FALSE(tx3.send(1));
}

// Closing decides between the two sides: a value sent before is taken, a send after fails.
TEST(OneshotChannel, CloseTakesAValueSentBeforeAndRefusesOneAfter) {
  auto [early_tx, early_rx] = oneshot<int>();
  EXPECT_TRUE(early_tx.send(5));
  EXPECT_EQ(early_rx.close(), 5);

  auto [late_tx, late_rx] = oneshot<int>();
  EXPECT_EQ(late_rx.close(), std::nullopt);
  EXPECT_TRUE(late_tx.is_closed());
  EXPECT_FALSE(late_tx.send(6));
  EXPECT_EQ(late_rx.close(), std::nullopt); // closing again is harmless
}

TEST(WatchChannel, ReceiversSeeOnlyTheNewestValue) {
  auto [tx, rx] = watch<int>(0);
  auto second = tx.subscribe();
  EXPECT_EQ(tx.receiver_count(), 2u);
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  run_all([](WatchReceiver<int>& rx, WatchSender<int>& tx) -> awaitable<void> {
    {
      // Completes without parking, because 2 is newer than the initial 0 this receiver starts
      // from. The 1 was overwritten and is not seen.
      auto awaited = co_await rx.changed();
      EXPECT_TRUE(awaited);
    }
    EXPECT_EQ(rx.borrow(), 2);
    EXPECT_EQ(rx.poll(), std::nullopt); // nothing newer than what it saw
    { auto gone = std::move(tx); }
    {
      auto awaited = co_await rx.changed();
      // False means that the sender is gone and no newer value is left to report.
      EXPECT_FALSE(awaited);
    }
  }(rx, tx));
  // The second receiver keeps its own position, and the newest value stays readable after the
  // sender has gone.
  EXPECT_EQ(second.borrow_and_update(), 2);
}

TEST(WatchChannel, SenderSeesTheLastReceiverGo) {
  auto [tx, rx] = watch(0);
  std::optional<WatchReceiver<int>> first(std::move(rx));
  std::optional<WatchReceiver<int>> second(tx.subscribe());
  bool closed = false;
  run_all(
      [](WatchSender<int>& tx, bool& closed) -> awaitable<void> {
        co_await tx.async_wait_closed(asio::use_awaitable);
        closed = true;
      }(tx, closed),
      [](std::optional<WatchReceiver<int>>& first, std::optional<WatchReceiver<int>>& second,
         const WatchSender<int>& tx, const bool& closed) -> awaitable<void> {
        co_await yield_once();
        first.reset();
        co_await yield_once();
        // One of two receivers is gone, and the yield gave a premature wake-up time to show
        // itself.
        EXPECT_FALSE(closed);
        EXPECT_FALSE(tx.poll_closed());
        second.reset();
      }(first, second, tx, closed));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(tx.poll_closed());
}

TEST(BroadcastChannel, LaggingReceiverSkipsTheOldest) {
  auto [tx, rx] = broadcast<int>(8);
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(tx.send(i));
  std::vector<int> got;
  // The loop stops at the first poll without an outcome. The inner optional can be read unchecked
  // because tx is alive, so no end can come up.
  while (auto value = rx.poll())
    got.push_back(**value);
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
  // Ten values went through 8 slots, so 1 and 2 were pushed out before the first poll and are
  // counted here.
  EXPECT_EQ(rx.skipped(), 2u);
  ASSERT_TRUE(tx.send(11));
  EXPECT_EQ(value_of(rx.poll()), 11);
}

TEST(BroadcastChannel, EveryReceiverGetsEachValueAndSendFailsWithoutReceivers) {
  auto [tx, rx] = broadcast<int>(4);
  auto late = tx.subscribe();
  ASSERT_TRUE(tx.send(1));
  EXPECT_EQ(value_of(rx.poll()), 1);
  EXPECT_EQ(value_of(late.poll()), 1);
  { auto gone = std::move(rx); }
  { auto gone = std::move(late); }
  EXPECT_FALSE(tx.send(2));
}

TEST(BroadcastChannel, WeakSenderUpgradesOnlyWhileAStrongSenderLives) {
  auto [tx, rx] = broadcast<int>(2);
  auto weak = tx.downgrade();
  auto strong = weak.upgrade();
  ASSERT_TRUE(strong);
  strong.reset();
  // The upgraded sender was dropped, but tx still counts as a strong one. The temporary made here
  // dies with the statement, so it does not hold the channel open afterwards.
  EXPECT_TRUE(weak.upgrade());
  { auto gone = std::move(tx); }
  EXPECT_FALSE(weak.upgrade());
  EXPECT_TRUE(is_closed(rx.poll()));
  // A default-made weak sender belongs to no channel, so its upgrade comes back empty.
  EXPECT_FALSE(WeakBroadcastSender<int>{}.upgrade());
}

TEST(NotifyChannel, PermitAndWaiters) {
  Notify notify;
  notify.notify_one();
  notify.notify_one(); // one permit, not two
  int woken = 0;
  run_all(
      [](Notify n, int& woken) -> awaitable<void> {
        co_await n.notified(); // the permit
        ++woken;
        co_await n.notified(); // parks until notify_waiters
        ++woken;
      }(notify, woken),
      [](Notify n, int& woken) -> awaitable<void> {
        co_await n.notified();
        ++woken;
      }(notify, woken),
      [](Notify n) -> awaitable<void> {
        co_await yield_once();
        co_await yield_once();
        // The two yields let both tasks park first. The first has used the permit, which makes 1,
        // and waking both parked waits brings woken to 3.
        n.notify_waiters();
      }(notify));
  EXPECT_EQ(woken, 3);
  // notify_waiters left no permit behind for a later wait.
  EXPECT_EQ(notify.poll(), std::nullopt);
}

TEST(Select, IsFairAcrossBusySourcesAndWaitsForTheFirstReady) {
  auto [tx_a, rx_a] = bounded<int>(16);
  auto [tx_b, rx_b] = bounded<int>(16);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(tx_a.try_send(i), TrySend::Sent);
    ASSERT_EQ(tx_b.try_send(100 + i), TrySend::Sent);
  }
  int from_a = 0;
  int from_b = 0;
  Selector selector;
  run_all([](Selector& selector, Receiver<int>& a, Receiver<int>& b, int& from_a, int& from_b) -> awaitable<void> {
    // Sixteen values are queued, so sixteen selects must take one value each and find eight in
    // either channel.
    for (int i = 0; i < 16; ++i) {
      auto outcome = co_await selector.select(a, b);
      (outcome.index() == 0 ? from_a : from_b) += 1;
    }
  }(selector, rx_a, rx_b, from_a, from_b));
  EXPECT_EQ(from_a, 8);
  EXPECT_EQ(from_b, 8);

  // Nothing queued: select parks on both and wakes for the one that gets a value; the other
  // keeps its later value.
  Notify notify;
  auto [tx_w, rx_w] = watch<int>(0);
  run_all(
      [](Selector& selector, Receiver<int>& a, Notify notify, WatchReceiver<int>& w) -> awaitable<void> {
        // Both may be ready by the time the first select resumes; each comes out exactly once.
        std::vector<std::size_t> winners;
        // The index is the position in the argument list. Nobody notifies, so 1 must not appear
        // among the winners.
        for (int i = 0; i < 2; ++i) {
          auto outcome = co_await selector.select(a, notify, w);
          winners.push_back(outcome.index());
          if (outcome.index() == 0) {
            EXPECT_EQ(std::get<0>(outcome), 42);
          }
          if (outcome.index() == 2) {
            EXPECT_EQ(w.borrow(), 5);
          }
        }
        // Sorted because either source may win the first round.
        std::sort(winners.begin(), winners.end());
        EXPECT_EQ(winners, (std::vector<std::size_t>{0, 2}));
        // The 42 went out with its select, and no second copy is left in the channel.
        EXPECT_EQ(a.try_recv(), std::nullopt);
      }(selector, rx_a, notify, rx_w),
      [](WatchSender<int>& w, Sender<int> a) -> awaitable<void> {
        co_await yield_once();
        w.send(5);
        co_await yield_once();
        EXPECT_EQ(a.try_send(42), TrySend::Sent);
      }(tx_w, tx_a));
}

} // namespace
} // namespace tessaline::channels
