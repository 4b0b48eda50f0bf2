/*
 * Runs the tray's two update steps against a manual clock while the test plays their counterparts.
 * run_update_startup, and offer_update_handover where it has to wait, run on a worker thread; the
 * test thread holds the coordinator's channel ends and advances the clock. The UpdateSteps lambdas
 * stand in for the updater and record what was asked of them in the fixture. A test starts the
 * worker, waits until it is seen blocked or done, moves the clock, and joins in finish() before it
 * reads the result.
 */
#include "app/tray/update_steps.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/clock.hpp"

namespace tessaline::tray {
namespace {

using namespace std::chrono_literals;

update::ActiveUpdateJob sample_job() { return {"/jobs/1", "job-1", "token", "/opt/tessaline", false}; }

// Yields until `ready` holds; the other thread is only ever a few steps away from it.
template <typename Ready> void until(Ready&& ready) {
  // There is no time limit here: a condition that never comes true hangs the test instead of
  // failing it.
  while (!ready())
    std::this_thread::yield();
}

// The tray's step runs on a thread of its own, as on the main thread; this one moves the virtual clock.
class UpdateStartupTest : public ::testing::Test {
protected:
  // The barrier is moved into the lambda and out again into the step, hence `mutable`. After this
  // call the fixture's tray end is spent, so another run needs a new barrier.
  void start(std::optional<core::TrayBarrier> barrier) {
    worker_ = std::thread([this, barrier = std::move(barrier)]() mutable {
      result_ = run_update_startup(steps_, sample_job(), std::move(barrier), clock_);
      done_ = true;
    });
  }
  Result<void> finish() {
    // The join makes the plain members written by the worker, such as result_ and first_check_,
    // readable here without a lock.
    worker_.join();
    return result_;
  }
  // Lets each 50 ms pause between lock checks pass, one check at a time, until the step returns.
  void drive_lock_checks() {
    int seen = 0;
    for (;;) {
      // Both waits also end on done_, because the last check is followed by no pause: waiting for
      // another check or deadline would then spin forever.
      until([&] { return lock_checks_ != seen || done_; });
      if (done_)
        return;
      seen = lock_checks_;
      until([&] { return clock_.next_deadline().has_value() || done_; });
      if (done_)
        return;
      // The jump goes exactly to the registered deadline, so no check is skipped and the number of
      // checks can be compared exactly.
      clock_.advance(*clock_.next_deadline() - clock_.steady_now());
    }
  }

  ManualClock clock_;
  core::UpdateStartupBarrier barrier_ = core::make_update_startup_barrier();
  std::chrono::milliseconds release_after_ = 0ms;
  // Time of the first check in this run. The lock's release is counted from here, not from the
  // start of the step.
  std::optional<std::chrono::steady_clock::time_point> first_check_;
  // Atomic because drive_lock_checks() polls it while the worker counts.
  std::atomic<int> lock_checks_{0};
  std::atomic<int> confirmations_{0};
  // Set to false by a test that has given the commitment end away, so that the confirmation step
  // doesn't probe a moved-from receiver.
  bool coordinator_listens_ = true;
  std::optional<std::string> confirm_error_;
  UpdateSteps steps_{
      false,
      [this](const update::ActiveUpdateJob& job) -> Result<void> {
        EXPECT_EQ(job, sample_job());
        // The coordinator is told to go on only after the updater was.
        if (coordinator_listens_) {
          EXPECT_FALSE(barrier_.coordinator.commitment.try_recv());
        }
        ++confirmations_;
        if (confirm_error_)
          return fail("{}", *confirm_error_);
        return {};
      },
      [this](const update::ActiveUpdateJob& job) -> Result<void> {
        EXPECT_EQ(job.install_root, "/opt/tessaline");
        const auto now = clock_.steady_now();
        if (!first_check_)
          first_check_ = now;
        ++lock_checks_;
        // With release_after_ at 0 ms the very first check succeeds, since it is compared with its
        // own time.
        if (now - *first_check_ >= release_after_)
          return {};
        return fail("the lock is held");
      },
      {},
  };
  std::thread worker_;
  std::atomic<bool> done_{false};
  // Starts as a failure, so a step that never ran can't pass for a success.
  Result<void> result_ = fail("did not run");
};

TEST_F(UpdateStartupTest, WithoutABarrierNothingIsConfirmed) {
  start(std::nullopt);
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "missing coordinator startup barrier");
  EXPECT_EQ(confirmations_, 0);
}

TEST_F(UpdateStartupTest, TheCoordinatorHasThirtySecondsToReportItsStartUp) {
  start(std::move(barrier_.tray));
  // The worker must be waiting before the clock moves. A deadline taken after the advance would
  // lie 30 s beyond the new time, and the remaining 1 ms would not reach it.
  until([&] { return clock_.pending_waits() == 1; });
  clock_.advance(30s - 1ms);
  EXPECT_FALSE(done_);
  clock_.advance(1ms);
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "coordinator did not report its start-up within 30 s");
  EXPECT_EQ(confirmations_, 0);
}

TEST_F(UpdateStartupTest, ACoordinatorThatEndedBeforeItsReportFailsAtOnce) {
  { auto gone = std::move(barrier_.coordinator); }
  // The coordinator's ends were destroyed with the block above, so the step fails without any
  // movement of the clock.
  start(std::move(barrier_.tray));
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "coordinator ended before it reported its start-up");
}

TEST_F(UpdateStartupTest, AFailedConfirmationEndsTheStepAndTheCoordinatorIsNotLetGo) {
  confirm_error_ = "helper requested this successor to exit";
  // The report is queued before the step starts, so the step passes its first wait at once and
  // goes on to the confirmation.
  ASSERT_EQ(barrier_.coordinator.startup_finished.try_send(core::Signal{}), channels::TrySend::Sent);
  start(std::move(barrier_.tray));
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "helper requested this successor to exit");
  EXPECT_FALSE(barrier_.coordinator.commitment.try_recv());
  EXPECT_EQ(lock_checks_, 0);
}

// Checks fall at 0, 50, 100 ms and so on. A lock released after 4900 ms is found free by check
// 4900 / 50 + 1 = 99, and one released after 5000 ms by check 101, which still counts. At 5001 ms
// that same check 101 fails and is the last.
TEST_F(UpdateStartupTest, TheLockIsCheckedEveryFiftyMillisecondsForFiveSeconds) {
  const struct {
    std::chrono::milliseconds released_after;
    bool succeeds;
    int checks;
  } cases[] = {
      {0ms, true, 1}, {4900ms, true, 99}, {5000ms, true, 101}, {5001ms, false, 101}, {24h, false, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.released_after.count());
    // The clock runs on from case to case, but the barrier, the first check and the counters
    // belong to one run and are renewed before the worker starts.
    barrier_ = core::make_update_startup_barrier();
    release_after_ = c.released_after;
    first_check_.reset();
    lock_checks_ = 0;
    done_ = false;
    ASSERT_EQ(barrier_.coordinator.startup_finished.try_send(core::Signal{}), channels::TrySend::Sent);
    start(std::move(barrier_.tray));
    drive_lock_checks();
    auto result = finish();
    EXPECT_EQ(result.has_value(), c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(result.error().message, "updater did not release its installation lock");
      EXPECT_EQ(clock_.steady_now() - *first_check_, 5000ms);
    }
    EXPECT_EQ(lock_checks_, c.checks);
    // The go-ahead is there in the failing cases too: it is sent before the first lock check and
    // isn't taken back.
    EXPECT_TRUE(barrier_.coordinator.commitment.try_recv());
    EXPECT_EQ(clock_.pending_waits(), 0u);
  }
}

// The updater's confirmation succeeds here; it is the go-ahead afterwards that finds no receiver,
// and the step ends before it looks at the lock.
TEST_F(UpdateStartupTest, ACoordinatorGoneBeforeTheGoAheadFails) {
  ASSERT_EQ(barrier_.coordinator.startup_finished.try_send(core::Signal{}), channels::TrySend::Sent);
  { auto gone = std::move(barrier_.coordinator.commitment); }
  coordinator_listens_ = false;
  start(std::move(barrier_.tray));
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "coordinator ended before the start-up was confirmed");
  EXPECT_EQ(lock_checks_, 0);
}

// The coordinator's side of the hand-over is played by this thread.
class HandOverTest : public ::testing::Test {
protected:
  // May be called again after finish(): assigning to a thread that is still joinable would end the
  // program. 4242 is the process number that the pending job must carry.
  void start() {
    worker_ = std::thread([this] {
      result_ = offer_update_handover(steps_, commands_, 4242, clock_);
      done_ = true;
    });
  }
  Result<std::optional<update::ActiveUpdateJob>> finish() {
    worker_.join();
    return result_;
  }
  core::CoordinatorCommand::ApplyUpdate take_offer() {
    std::optional<core::CoordinatorCommand> command;
    until([&] {
      command = receiver_->try_recv();
      return command.has_value();
    });
    // An offer is the one command expected here; std::get throws on another kind.
    return std::move(std::get<core::CoordinatorCommand::ApplyUpdate>(command->variant));
  }

  ManualClock clock_;
  std::optional<PendingHandOver> pending_ = PendingHandOver{sample_job(), 4242};
  std::optional<std::string> find_error_;
  int lookups_ = 0;
  UpdateSteps steps_{false, {}, {}, [this]() -> Result<std::optional<PendingHandOver>> {
                       ++lookups_;
                       if (find_error_)
                         return fail("{}", *find_error_);
                       return pending_;
                     }};
  std::pair<core::CommandSender, core::CommandReceiver> channel_ = core::make_command_channel();
  // Refers into channel_, which therefore has to be declared first.
  core::CommandSender& commands_ = channel_.first;
  // Optional so that a test can destroy the receiver and so close the channel.
  std::optional<core::CommandReceiver> receiver_{std::move(channel_.second)};
  std::thread worker_;
  std::atomic<bool> done_{false};
  Result<std::optional<update::ActiveUpdateJob>> result_ = fail("did not run");
};

// The step is called directly, without a worker, because none of these cases gets as far as
// waiting for an answer. A failed lookup counts as no job, not as an error, and with updates
// unavailable the lookup isn't made at all.
TEST_F(HandOverTest, NothingIsOfferedWithoutAJobForThisProcess) {
  const struct {
    const char* name;
    bool unavailable;
    std::optional<PendingHandOver> pending;
    std::optional<std::string> error;
    int lookups;
  } cases[] = {
      {"updates unavailable", true, PendingHandOver{sample_job(), 4242}, std::nullopt, 0},
      {"no job", false, std::nullopt, std::nullopt, 1},
      {"a job for an earlier process", false, PendingHandOver{sample_job(), 4241}, std::nullopt, 1},
      {"a marker that can't be read", false, std::nullopt, "pending marker is not valid", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    steps_.unavailable = c.unavailable;
    pending_ = c.pending;
    find_error_ = c.error;
    lookups_ = 0;
    auto offered = offer_update_handover(steps_, commands_, 4242, clock_);
    ASSERT_TRUE(offered);
    EXPECT_EQ(*offered, std::nullopt);
    EXPECT_EQ(lookups_, c.lookups);
    EXPECT_FALSE(receiver_->try_recv());
  }
}

TEST_F(HandOverTest, AnAnswerWithinTwoSecondsHandsTheJobOver) {
  start();
  auto offer = take_offer();
  until([&] { return clock_.pending_waits() == 1; });
  // At 1999 ms, one millisecond before the limit, the answer still counts.
  clock_.advance(2s - 1ms);
  EXPECT_TRUE(offer.reply.send(core::Signal{}));
  auto result = finish();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, sample_job());
}

TEST_F(HandOverTest, WithoutAnAnswerTheJobIsDroppedAndALateAnswerIsARefusal) {
  start();
  auto offer = take_offer();
  until([&] { return clock_.pending_waits() == 1; });
  clock_.advance(2s - 1ms);
  EXPECT_FALSE(done_);
  clock_.advance(1ms);
  auto result = finish();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, std::nullopt);
  // The coordinator learns that nobody takes its answer, and so keeps running.
  EXPECT_FALSE(offer.reply.send(core::Signal{}));
  // The next pass offers the job again.
  start();
  auto again = take_offer();
  EXPECT_TRUE(again.reply.send(core::Signal{}));
  // The second answer arrives without any advance of the clock, and pending_ still holds the job,
  // so the new lookup finds it again.
  auto second = finish();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, sample_job());
}

// A closed channel is an error, unlike an unanswered offer, which gives an empty success.
TEST_F(HandOverTest, AClosedCommandChannelEndsTheTray) {
  receiver_.reset();
  auto offered = offer_update_handover(steps_, commands_, 4242, clock_);
  ASSERT_FALSE(offered);
  EXPECT_EQ(offered.error().message, "coordinator's command channel is closed");
}

} // namespace
} // namespace tessaline::tray
