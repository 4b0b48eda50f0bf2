/*
 * Checks when a Timer completes its waits and with which error, mostly on a manual clock that the
 * test moves itself. The fixture ties that clock to an io_context through VirtualTime: advance
 * moves time and runs what falls due, settle runs what is ready without moving it. A wait reports
 * through its handler, so a test looks at the outcome only after one of the two. The last test
 * repeats the basics on the real clock.
 */
#include "support/timer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "support/virtual_time.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
// Hands the error to the coroutine as a value instead of throwing it.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// What became of one wait: nothing yet, or the error it completed with.
using Outcome = std::optional<std::error_code>;

class TimerOnManualClock : public ::testing::Test {
protected:
  ManualClock clock;
  asio::io_context io;
  // Built from the two members above, so it has to be declared after them; it is then also
  // destroyed before them.
  VirtualTime time{io, clock};

  // The handler keeps a reference, so the outcome must live until the wait has completed.
  void wait_on(Timer& timer, Outcome& outcome) {
    timer.async_wait([&outcome](std::error_code error) { outcome = error; });
  }
};

TEST_F(TimerOnManualClock, FiresAtExactlyItsExpiryAndNotBefore) {
  Timer timer(io.get_executor(), clock);
  timer.expires_after(5'000ms);
  EXPECT_EQ(timer.expiry(), clock.steady_now() + 5'000ms);
  Outcome outcome;
  wait_on(timer, outcome);
  ASSERT_TRUE(time.advance(4'999ms));
  EXPECT_FALSE(outcome);
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(outcome, std::error_code{});
}

// Advancing by 30ms stops at each deadline on the way, so a handler sees the clock at its own
// time, 10 or 20, and not at the end of the step. Timers with the same deadline fire in the order
// they were armed.
TEST_F(TimerOnManualClock, DueTimersFireInDeadlineOrderWithTheClockAtEachDeadline) {
  std::vector<std::string> fired;
  std::vector<std::unique_ptr<Timer>> timers;
  const auto start = clock.steady_now();
  for (const auto& [name, after] : std::vector<std::pair<std::string, std::chrono::milliseconds>>{
           {"thirty", 30ms}, {"ten", 10ms}, {"twenty", 20ms}, {"ten again", 10ms}}) {
    timers.push_back(std::make_unique<Timer>(io.get_executor(), clock));
    timers.back()->expires_after(after);
    // The list the loop runs over is gone when the handlers run, so each one keeps its own copy of
    // the name.
    timers.back()->async_wait([&, name = name](std::error_code error) {
      EXPECT_FALSE(error);
      fired.push_back(name + " at " + std::to_string((clock.steady_now() - start) / 1ms));
    });
  }
  ASSERT_TRUE(time.advance(30ms));
  EXPECT_EQ(fired, (std::vector<std::string>{"ten at 10", "ten again at 10", "twenty at 20", "thirty at 30"}));
}

TEST_F(TimerOnManualClock, OneJumpOfTheClockStillWakesInDeadlineOrder) {
  std::vector<int> fired;
  Timer late(io.get_executor(), clock);
  Timer early(io.get_executor(), clock);
  late.expires_after(20ms);
  early.expires_after(10ms);
  late.async_wait([&](std::error_code) { fired.push_back(20); });
  early.async_wait([&](std::error_code) { fired.push_back(10); });
  // Moves the clock past both deadlines before any handler can run. The later timer was armed
  // first, so the order must come from the deadlines.
  clock.advance(1s);
  time.settle();
  EXPECT_EQ(fired, (std::vector<int>{10, 20}));
}

TEST_F(TimerOnManualClock, WaitsArmedWithinAStepFireWithinIt) {
  // A periodic schedule, as a polling loop keeps it.
  std::vector<long> ticks;
  Timer timer(io.get_executor(), clock);
  const auto start = clock.steady_now();
  auto next = start + 200ms;
  // Each tick is set from the previous target and not from the current time, so a late tick would
  // not shift the ones after it.
  std::function<void(std::error_code)> on_tick = [&](std::error_code error) {
    // An aborted wait must not arm the timer again.
    if (error)
      return;
    ticks.push_back((clock.steady_now() - start) / 1ms);
    next += 200ms;
    timer.expires_at(next);
    timer.async_wait(on_tick);
  };
  timer.expires_at(next);
  timer.async_wait(on_tick);
  // One step holds four ticks, 200 to 800, three of them armed while it runs; the next is due at
  // 1000, one millisecond later.
  ASSERT_TRUE(time.advance(999ms));
  EXPECT_EQ(ticks, (std::vector<long>{200, 400, 600, 800}));
  ASSERT_TRUE(time.advance(1ms));
  EXPECT_EQ(ticks.back(), 1'000);
  EXPECT_EQ(clock.steady_now() - start, 1'000ms);
}

TEST_F(TimerOnManualClock, CancellationsCompleteWithOperationAborted) {
  struct Case {
    std::string name;
    std::function<void(std::unique_ptr<Timer>&)> act;
  };
  // Setting a new expiry cancels the waits as cancel does, and both return how many they ended,
  // here 1.
  const std::vector<Case> cases = {
      {"cancel", [](std::unique_ptr<Timer>& timer) { EXPECT_EQ(timer->cancel(), 1u); }},
      {"new expiry", [](std::unique_ptr<Timer>& timer) { EXPECT_EQ(timer->expires_after(1ms), 1u); }},
      {"destroyed", [](std::unique_ptr<Timer>& timer) { timer.reset(); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto timer = std::make_unique<Timer>(io.get_executor(), clock);
    timer->expires_after(100ms);
    Outcome outcome;
    wait_on(*timer, outcome);
    time.settle();
    test.act(timer);
    // The aborted wait completes through the io_context, so it has to run before the outcome is
    // set.
    time.settle();
    EXPECT_EQ(outcome, asio::error::operation_aborted);
    // Whatever expiry stands afterwards still fires, and only the waits started for it see it.
    if (timer) {
      Outcome later;
      wait_on(*timer, later);
      // 100ms covers both timers that are left: cancel keeps the old expiry, and the other case
      // has set one of 1ms.
      ASSERT_TRUE(time.advance(100ms));
      EXPECT_EQ(later, std::error_code{});
      EXPECT_EQ(outcome, asio::error::operation_aborted);
    }
  }
}

TEST_F(TimerOnManualClock, AReachedExpiryCompletesNewWaitsAtOnce) {
  Timer timer(io.get_executor(), clock);
  timer.expires_after(10ms);
  ASSERT_TRUE(time.advance(10ms));
  Outcome outcome;
  wait_on(timer, outcome);
  // The clock does not move here; the wait must complete just because its expiry has passed.
  time.settle();
  EXPECT_EQ(outcome, std::error_code{});
  // An expiry in the past too.
  timer.expires_at(clock.steady_now() - 1ms);
  Outcome past;
  wait_on(timer, past);
  time.settle();
  EXPECT_EQ(past, std::error_code{});
}

TEST_F(TimerOnManualClock, NeverFiresWhenNewOrAtMax) {
  Timer fresh(io.get_executor(), clock);
  Timer at_max(io.get_executor(), clock);
  at_max.expires_at(Timer::TimePoint::max());
  Outcome a;
  Outcome b;
  wait_on(fresh, a);
  wait_on(at_max, b);
  // Neither timer may put a deadline on the clock, or advance would have something to stop at.
  EXPECT_EQ(clock.next_deadline(), std::nullopt);
  ASSERT_TRUE(time.advance(std::chrono::hours(24 * 365)));
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
}

TEST_F(TimerOnManualClock, TheLoserOfAnOrIsCancelledThroughItsSlot) {
  using namespace asio::experimental::awaitable_operators;
  Timer quick(io.get_executor(), clock);
  Timer slow(io.get_executor(), clock);
  quick.expires_after(1s);
  slow.expires_after(2s);
  std::optional<std::size_t> winner;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The operator returns once both sides have ended, so the slow wait must obey its
        // cancellation; otherwise the winner would still be unset after one second. quick stands
        // second, which makes its index 1.
        auto outcome = co_await (slow.async_wait(use_tuple) || quick.async_wait(use_tuple));
        winner = outcome.index();
      },
      asio::detached);
  ASSERT_TRUE(time.advance(1s));
  EXPECT_EQ(winner, 1u);
  EXPECT_EQ(clock.pending_waits(), 1u); // the slow timer's expiry stays armed; its wait is gone
}

TEST(TimerOnSteadyClock, PastExpiriesCompleteAtOnceAndCancelAborts) {
  asio::io_context io;
  Timer timer(io.get_executor(), system_clock());
  timer.expires_at(Timer::TimePoint{});
  std::optional<std::error_code> past;
  timer.async_wait([&](std::error_code error) { past = error; });
  io.run();
  EXPECT_EQ(past, std::error_code{});

  // run has ended for lack of work and left the context stopped; without restart the second run
  // would return at once and the handler would not be called.
  io.restart();
  timer.expires_after(std::chrono::hours(1));
  std::optional<std::error_code> cancelled;
  timer.async_wait([&](std::error_code error) { cancelled = error; });
  // Cancelled before run, so the test does not wait out the hour.
  EXPECT_EQ(timer.cancel(), 1u);
  io.run();
  EXPECT_EQ(cancelled, asio::error::operation_aborted);
}

} // namespace
} // namespace tessaline
