/*
 * Drives the periodic update checker and compares the exact order of its actions. CheckerWorld
 * stands in for the services: each one adds a line to a shared event list, and the wait callback
 * moves a virtual clock, so days pass at once on the calling thread. Tests set up the stored
 * configuration, errors and outcomes, run a given number of waits and then compare the events. The
 * last test starts the real thread instead and shows that a stop ends both a wait and a running
 * check.
 */
#include "app/update/update_checker.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/published_update_state.hpp"
#include "support/clock.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::update {
namespace {

using namespace std::chrono_literals;

// The checker's world on a virtual clock: the configuration in memory, checks answered from a list, and every
// wait recorded before the clock is moved past it.
class CheckerWorld {
public:
  // Milliseconds here, while the events and the configuration count in seconds: the start is
  // 1800000000, the value t0 spells out.
  CheckerWorld() { clock.set_unix_millis(1'800'000'000'000); }

  // The lambdas capture this, so the world must outlive the services. Each recording lambda adds
  // its event before it looks at its error, so a failing call still shows up in the list.
  UpdateCheckerServices services() {
    UpdateCheckerServices s;
    s.clock = &clock;
    s.sweep_staging = [this]() -> Result<void> {
      events.push_back("sweep");
      if (sweep_error)
        return fail("{}", *sweep_error);
      return {};
    };
    // An empty optional means that no configuration is stored yet, which is not an error: the
    // checker then treats a check as due.
    s.read_config = [this]() -> Result<std::optional<config::Config>> {
      if (config_error)
        return fail("{}", *config_error);
      return stored;
    };
    s.remember_check = [this](std::uint64_t unix_secs) -> Result<void> {
      events.push_back("remember " + std::to_string(unix_secs));
      if (remember_error)
        return fail("{}", *remember_error);
      // The first remembered check creates a default configuration. The next read_config returns
      // it, and that is how the time of the last check reaches the next round. With remember_error
      // set, this is not reached.
      if (!stored)
        stored = config::Config{};
      stored->last_update_check_unix_secs = unix_secs;
      return {};
    };
    s.check = [this](const std::atomic<bool>&) -> Result<std::optional<records::UpdateInfo>> {
      events.push_back("check at " + std::to_string(now_secs()));
      // Once the prepared outcomes are used up, further checks succeed and find nothing newer.
      if (outcomes.empty())
        return std::nullopt;
      auto next = outcomes.front();
      outcomes.erase(outcomes.begin());
      return next;
    };
    s.publish = [this](records::PublishedUpdateState state) {
      events.push_back("publish " + records::serialize_published_update_state(state));
    };
    return s;
  }

  // Runs the checker until it has waited `count` times.
  void run(std::size_t count, const std::function<void(std::size_t)>& between = {}) {
    // Never set in these tests; the runs end through the return value of the wait callback.
    std::atomic<bool> cancel{false};
    // Returning true stops the checker. The clock moves first and then between runs, so a change
    // made there is seen by the next round at the new time. The counters are not reset, so a
    // second run on the same world would go on from the old count.
    run_update_checker(services(), cancel, [&](std::chrono::seconds duration) {
      events.push_back("wait " + std::to_string(duration.count()));
      clock.advance(duration);
      if (between)
        between(++waited);
      return ++turns >= count;
    });
  }

  std::uint64_t now_secs() const { return static_cast<std::uint64_t>(clock.unix_millis() / 1000); }

  ManualClock clock;
  std::optional<config::Config> stored;
  std::optional<std::string> config_error, remember_error, sweep_error;
  std::vector<Result<std::optional<records::UpdateInfo>>> outcomes;
  std::vector<std::string> events;
  std::size_t turns = 0, waited = 0;
};

const std::string t0 = "1800000000";

// Remembering comes before publishing, and both carry the time of the check. The second check
// falls at 1800000000 + 86400 = 1800086400, exactly when the stored time is a day old.
TEST(UpdateChecker, ChecksOnceADayAndPublishesEachOutcome) {
  CheckerWorld world;
  world.outcomes = {std::optional<records::UpdateInfo>{},
                    std::optional<records::UpdateInfo>{records::UpdateInfo{"0.4.0", "https://u/x.zip"}}};
  world.run(2);
  EXPECT_EQ(world.events,
            (std::vector<std::string>{"sweep", "check at " + t0, "remember " + t0,
                                      "publish {\"Current\":{\"checked_at_unix_secs\":" + t0 + "}}", "wait 86400",
                                      "check at 1800086400", "remember 1800086400",
                                      "publish {\"Available\":{\"checked_at_unix_secs\":1800086400,\"update\":{"
                                      "\"version\":\"0.4.0\",\"download_url\":\"https://u/x.zip\"}}}",
                                      "wait 86400"}));
}

// A failure leaves out both remember and publish, so no check time is stored and the retry at
// 1800003600 is due after 3600 seconds instead of a day.
TEST(UpdateChecker, AFailedCheckPublishesNothingAndRetriesAfterAnHour) {
  CheckerWorld world;
  testing::LogCapture log;
  world.outcomes = {fail("this update requires a newer Windows build"), std::optional<records::UpdateInfo>{}};
  world.run(2);
  EXPECT_EQ(world.events, (std::vector<std::string>{
                              "sweep", "check at " + t0, "wait 3600", "check at 1800003600", "remember 1800003600",
                              "publish {\"Current\":{\"checked_at_unix_secs\":1800003600}}", "wait 86400"}));
  EXPECT_EQ(log.lines().at(0), "warning [update] automatic check failed: this update requires a newer Windows build");
}

TEST(UpdateChecker, WaitsOutTheRestOfTheDaySinceTheStoredCheck) {
  struct Case {
    const char* name;
    std::int64_t stored_offset; // stored time minus now, in seconds
    std::string first;
  };
  // An hour since the last check leaves 86400 - 3600 = 82800 seconds. A day exactly is already
  // due. A stored time 500 seconds ahead of the clock gives one full day and not 86900 seconds, so
  // a clock set back cannot stretch the wait.
  const std::vector<Case> cases = {
      {"checked an hour ago", -3600, "wait 82800"},
      {"checked a day and a second ago", -86401, "check at " + t0},
      {"checked exactly a day ago", -86400, "check at " + t0},
      {"checked a day minus a second ago", -86399, "wait 1"},
      {"clock moved back", 500, "wait 86400"},
  };
  for (const auto& c : cases) {
    CheckerWorld world;
    world.stored = config::Config{};
    world.stored->last_update_check_unix_secs = static_cast<std::uint64_t>(1'800'000'000 + c.stored_offset);
    world.run(1);
    // Index 0 is the sweep, so the first decision sits at index 1. The size is asserted before
    // indexing, because reading past the end of the vector would be undefined.
    ASSERT_GE(world.events.size(), 2u) << c.name;
    EXPECT_EQ(world.events[1], c.first) << c.name;
  }
}

TEST(UpdateChecker, ChecksOffAreReReadEveryFiveSeconds) {
  CheckerWorld world;
  world.stored = config::Config{};
  world.stored->automatic_update_checks = false;
  // The setting is turned on after the third wait, 15 seconds in, and the next round checks at
  // 1800000015. The fourth wait is the daily one and ends the run.
  world.run(4, [&](std::size_t waited) {
    if (waited == 3)
      world.stored->automatic_update_checks = true;
  });
  EXPECT_EQ(world.events, (std::vector<std::string>{
                              "sweep", "wait 5", "wait 5", "wait 5", "check at 1800000015", "remember 1800000015",
                              "publish {\"Current\":{\"checked_at_unix_secs\":1800000015}}", "wait 86400"}));
}

TEST(UpdateChecker, FailuresAroundTheCheckAreLoggedAndTheCheckerGoesOn) {
  CheckerWorld world;
  testing::LogCapture log;
  world.sweep_error = "updates root is locked";
  world.config_error = "config.toml is not TOML";
  world.remember_error = "disk full";
  // The configuration error is cleared after the first wait. Round one therefore skips the check
  // and waits an hour, and round two runs normally. The failed remember in round two still lets
  // the result be published and the full day be waited.
  world.run(2, [&](std::size_t) { world.config_error.reset(); });
  EXPECT_EQ(world.events,
            (std::vector<std::string>{"sweep", "wait 3600", "check at 1800003600", "remember 1800003600",
                                      "publish {\"Current\":{\"checked_at_unix_secs\":1800003600}}", "wait 86400"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "debug [update] deferred staging cleanup: updates root is locked",
                             "warning [update] automatic check could not read Settings: config.toml is not TOML",
                             "warning [update] failed to remember successful check: disk full"}));
}

TEST(UpdateChecker, PublishedStateJson) {
  EXPECT_EQ(records::serialize_published_update_state({records::PublishedUpdateState::Current{0}}),
            R"({"Current":{"checked_at_unix_secs":0}})");
  // The largest 64-bit value must be written digit for digit, which a detour through a double
  // would not manage. The quotes inside the address must come out escaped.
  EXPECT_EQ(records::serialize_published_update_state(
                {records::PublishedUpdateState::Available{18446744073709551615ull, {"1.0.0", "https://h/\"q\""}}}),
            R"({"Available":{"checked_at_unix_secs":18446744073709551615,"update":{"version":"1.0.0",)"
            R"("download_url":"https://h/\"q\""}}})");
}

// The real thread on a virtual clock: a stop wakes the waiting checker at once, and cancels a check under way.
TEST(UpdateCheckerThread, StopWakesTheWaitAndCancelsACheck) {
  ManualClock clock;
  // Guards checks and saw_cancel, which the checker thread writes. These locals are declared
  // before the checkers, so they are destroyed after them.
  std::mutex mutex;
  std::condition_variable changed;
  int checks = 0;
  bool saw_cancel = false;
  auto services = [&](bool block) {
    UpdateCheckerServices s;
    s.clock = &clock;
    s.sweep_staging = [] { return Result<void>{}; };
    s.read_config = [] { return Result<std::optional<config::Config>>{std::nullopt}; };
    s.remember_check = [](std::uint64_t) { return Result<void>{}; };
    // block is captured by value because the lambda outlives the call that made it; a reference to
    // the parameter would dangle.
    s.check = [&, block](const std::atomic<bool>& cancel) -> Result<std::optional<records::UpdateInfo>> {
      {
        // The lock is released before the notify and before the blocking wait. Held across
        // cancel.wait, it would keep the test from ever seeing the count and calling stop.
        std::lock_guard lock(mutex);
        ++checks;
      }
      changed.notify_all();
      if (block) {
        // Sleeps for as long as the flag is false. Storing true is not enough to wake it
        // dependably: the stop must also notify the atomic.
        cancel.wait(false); // a download that only a cancel ends
        std::lock_guard lock(mutex);
        saw_cancel = true;
        return fail("update download cancelled");
      }
      return std::nullopt;
    };
    s.publish = [](records::PublishedUpdateState) {};
    return s;
  };

  auto waiting = start_update_checker(platform::PackageIdentity::unpackaged, services(false));
  ASSERT_TRUE(waiting.running());
  {
    std::unique_lock lock(mutex);
    // The predicate covers a check that ran before this wait began, when the notification would
    // otherwise be missed.
    changed.wait(lock, [&] { return checks == 1; });
  }
  waiting.stop(); // the checker waits 86400 virtual seconds that never pass
  EXPECT_FALSE(waiting.running());
  // The interrupted wait must also be gone from the clock, not merely abandoned.
  EXPECT_EQ(clock.pending_waits(), 0u);

  auto downloading = start_update_checker(platform::PackageIdentity::unpackaged, services(true));
  {
    std::unique_lock lock(mutex);
    // The count runs on from the first checker, so the second one is inside its check when it
    // reaches 2.
    changed.wait(lock, [&] { return checks == 2; });
  }
  downloading.stop();
  // Read without the mutex, which relies on stop() returning only after the checker thread has
  // finished.
  EXPECT_TRUE(saw_cancel);

  // Neither identity starts a checker, and the unknown one is treated like the packaged one. The
  // count staying at 2 confirms that no check ran.
  for (auto package : {platform::PackageIdentity::packaged, platform::PackageIdentity::unknown})
    EXPECT_FALSE(start_update_checker(package, services(false)).running());
  EXPECT_EQ(checks, 2);
}

} // namespace
} // namespace tessaline::update
