/*
 * Checks time limits, deadlines and timers on a hand-moved clock while the bytes they wait for
 * travel over real loopback sockets. The fixture shares one clock and one io_context between the
 * coroutines and the VirtualTime that drives them. A test typically starts a coroutine, settles it
 * until it waits, moves the clock and then looks at the outcome the coroutine wrote. Limits and
 * deadlines behave differently: an advance waits in real time for an operation under a limit, but
 * lets a deadline run out.
 */
#include "support/virtual_time.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "support/time_limit.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

struct LoopbackPair {
  explicit LoopbackPair(asio::io_context& io) : near(io), far(io) {
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // The listening socket queues the connection, so this blocking connect returns before accept
    // is called and one thread can make both ends.
    near.connect(acceptor.local_endpoint());
    far = acceptor.accept();
  }
  asio::ip::tcp::socket near;
  asio::ip::tcp::socket far;
};

// A read error becomes 0 instead of an exception, which keeps it apart from both the expected 1
// and the empty result of a limit that ran out.
asio::awaitable<std::size_t> read_one_byte(asio::ip::tcp::socket& socket) {
  std::array<char, 1> byte{};
  auto [error, read] = co_await asio::async_read(socket, asio::buffer(byte), use_tuple);
  co_return error ? 0 : read;
}

class VirtualTimeTest : public ::testing::Test {
protected:
  ManualClock clock;
  asio::io_context io;
  // Declared last because it is built from the clock and the io_context, and so it is also
  // destroyed before them.
  VirtualTime time{io, clock};

  // Starts a read of one byte from `pair.near` under a limit of `limit`.
  void read_with_limit(LoopbackPair& pair, std::chrono::milliseconds limit,
                       std::optional<std::optional<std::size_t>>& outcome) {
    // The outer optional stays empty until the coroutine ends; the inner one is empty when the
    // limit won. `limit` is copied because the parameter is gone once this method returns, while
    // `pair` and `outcome` are the caller's and must outlive the read.
    asio::co_spawn(
        io,
        [&, limit]() -> asio::awaitable<void> {
          outcome = co_await with_time_limit(read_one_byte(pair.near), limit, clock);
        },
        asio::detached);
    // Brings the coroutine to its wait, so the limit is counted from the clock's present time
    // before the test moves it.
    time.settle();
  }
};

TEST_F(VirtualTimeTest, ATimeLimitHoldsAtExactlyItsLength) {
  LoopbackPair pair(io);
  std::optional<std::optional<std::size_t>> outcome;
  read_with_limit(pair, 5'000ms, outcome);
  EXPECT_EQ(clock.pending_time_limits(), 1u);
  // Moves the clock although the read is still open, where advance would wait for it in real time.
  // After 4,999 ms the limit of 5,000 still stands; 1 ms more ends it.
  time.advance_past_limits(4'999ms);
  EXPECT_FALSE(outcome);
  time.advance_past_limits(1ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::nullopt);
  EXPECT_EQ(clock.pending_time_limits(), 0u);
}

TEST_F(VirtualTimeTest, AnOperationThatFinishesFirstGivesItsResult) {
  LoopbackPair pair(io);
  std::optional<std::optional<std::size_t>> outcome;
  read_with_limit(pair, 5'000ms, outcome);
  asio::write(pair.far, asio::buffer("x", 1));
  ASSERT_TRUE(time.advance(0ms));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::optional<std::size_t>(1));
  // The finished read must take the wait of its limit with it, or the clock would still have a
  // deadline to serve.
  EXPECT_EQ(clock.pending_waits(), 0u);
}

TEST_F(VirtualTimeTest, AdvanceLetsOperationsUnderALimitFinishOnRealIoFirst) {
  LoopbackPair pair(io);
  std::optional<std::optional<std::size_t>> outcome;
  read_with_limit(pair, 100ms, outcome);
  // The byte comes from another thread at its own pace; the jump past the limit waits for it.
  std::thread peer([&] { pair.far.write_some(asio::buffer("x", 1)); });
  const auto result = time.advance(10s);
  // Joined before the asserts: a fatal one returns from the test, and destroying a joinable thread
  // ends the program.
  peer.join();
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::optional<std::size_t>(1));
}

TEST_F(VirtualTimeTest, AdvanceReportsAnOperationThatNeverFinishes) {
  VirtualTime impatient(io, clock, 1ms); // the silent peer below never writes, so the guard is reached
  LoopbackPair pair(io);
  std::optional<std::optional<std::size_t>> outcome;
  read_with_limit(pair, 100ms, outcome);
  EXPECT_EQ(impatient.advance(1s),
            Result<void>(fail("an operation under a time limit did not finish within 1 ms of real time")));
  EXPECT_FALSE(outcome);
  EXPECT_EQ(clock.steady_now(), ManualClock::TimePoint{}); // the clock stood still
}

TEST_F(VirtualTimeTest, AWaitUntilADeadlineIsNoTimeLimitAndEndsAtExactlyItsDeadline) {
  LoopbackPair pair(io);
  std::optional<std::optional<std::size_t>> outcome;
  const auto deadline = clock.steady_now() + 200ms;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> { outcome = co_await until_deadline(read_one_byte(pair.near), deadline, clock); },
      asio::detached);
  time.settle();
  // A receive that lasts until its deadline is expected to run out: virtual time does not wait for it.
  EXPECT_EQ(clock.pending_time_limits(), 0u);
  ASSERT_TRUE(time.advance(199ms));
  EXPECT_FALSE(outcome);
  ASSERT_TRUE(time.advance(1ms));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::nullopt);

  // Data that is there before the deadline is the result; a deadline already reached gives nothing at once.
  std::optional<std::optional<std::size_t>> second, late;
  // The first read ended at its deadline, so this byte is left for the second.
  asio::write(pair.far, asio::buffer("y", 1));
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        second = co_await until_deadline(read_one_byte(pair.near), clock.steady_now() + 1s, clock);
        // The deadline equals the present time, so this wait ends without the clock moving and one
        // settle completes both.
        late = co_await until_deadline(read_one_byte(pair.near), clock.steady_now(), clock);
      },
      asio::detached);
  time.settle();
  ASSERT_TRUE(second && late);
  EXPECT_EQ(*second, std::optional<std::size_t>(1));
  EXPECT_EQ(*late, std::nullopt);
}

TEST_F(VirtualTimeTest, RunUntilJumpsToEachNextDeadlineWhenIdle) {
  std::vector<long> woke;
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Timer timer(co_await asio::this_coro::executor, clock);
        for (auto pause : {3'000ms, 2'000ms}) {
          // Set only after the previous wake, so the second deadline is 3,000 + 2,000 = 5,000 ms
          // and cannot be known in advance; run_until has to jump twice.
          timer.expires_after(pause);
          co_await timer.async_wait(use_tuple);
          woke.push_back(clock.steady_now().time_since_epoch() / 1ms);
        }
        done = true;
      },
      asio::detached);
  ASSERT_TRUE(time.run_until([&] { return done; }));
  EXPECT_EQ(woke, (std::vector<long>{3'000, 5'000}));
  EXPECT_EQ(clock.steady_now().time_since_epoch(), 5'000ms);
}

TEST_F(VirtualTimeTest, RunUntilFailsWhenNothingIsLeftOrTheHorizonPasses) {
  EXPECT_EQ(time.run_until([] { return false; }),
            Result<void>(fail("the awaited condition does not hold and nothing waits on the clock")));
  // Setting an expiry is enough to count as waiting on the clock, even with no async_wait, so the
  // next failure names the horizon instead.
  Timer far_off(io.get_executor(), clock);
  far_off.expires_after(2h);
  EXPECT_EQ(time.run_until([] { return false; }, 1h),
            Result<void>(fail("the awaited condition does not hold within the horizon")));
  // Neither failure moves the clock: the deadline at 2 h lies beyond the 1 h horizon, and
  // run_until does not go part of the way.
  EXPECT_EQ(clock.steady_now(), ManualClock::TimePoint{});
}

} // namespace
} // namespace tessaline
