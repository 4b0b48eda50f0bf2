/*
 * Covers how the config path is resolved and how the config lock behaves within one process and
 * between processes. The lock wrapper is tested with the real lock and with a fake one whose
 * release can fail. The cross-process tests start a probe program and use its output lines as
 * handshakes, so the order of events does not depend on sleeps.
 */
#include "app/config/config_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "app/config/config_path.hpp"
#include "platform/child_process.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {
namespace {

using namespace std::chrono_literals;

using testing::PrivateSession;
using testing::ScopedEnvironment;

// Separate program that takes "hold" or "try" as its argument and prints the outcome as one line.
const std::string probe = std::string(TESSALINE_BIN_DIR) + "/tessaline-config-probe";

TEST(ConfigPath, ProfileFolderThenHome) {
  struct Case {
    std::optional<std::string> profile, home, expected;
  };
  // The first row sets both variables and expects the profile folder to win. The second falls back
  // to HOME, and the third has neither and expects no path.
  const Case cases[] = {
      {"/users/ana", "/home/ana", "/users/ana/.tessaline/config.toml"},
      {std::nullopt, "/d/h", "/d/h/.tessaline/config.toml"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnvironment profile("USERPROFILE", c.profile);
    ScopedEnvironment home("HOME", c.home);
    auto path = config_file_path();
    EXPECT_EQ(path.has_value(), c.expected.has_value());
    // Compares only when both sides have a value; a mismatch in presence has already been reported
    // above.
    if (path && c.expected) {
      EXPECT_EQ(path->string(), *c.expected);
    }
  }
}

TEST(ConfigLock, WithoutAHomeFolderTheBodyDoesNotRun) {
  PrivateSession session;
  ScopedEnvironment home("HOME", std::nullopt);
  bool ran = false;
  auto result = with_config_lock([&](const std::filesystem::path&) -> Result<int> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "could not resolve home directory");
  EXPECT_FALSE(ran);
}

TEST(ConfigLock, BodyRunsWithTheConfigPathAndTheLockIsFreeAfterwards) {
  PrivateSession session;
  auto result = with_config_lock([&](const std::filesystem::path& path) -> Result<std::filesystem::path> {
    // Two layers again: an error means the attempt itself failed, while success with an empty
    // optional means the lock is taken. The holder's own thread gets the same refusal, so the lock
    // is not re-entrant.
    auto inner = try_lock_config();
    EXPECT_TRUE(inner && !inner->has_value()) << "the lock is held while the body runs";
    return path;
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, session.home() / ".tessaline" / "config.toml");
  auto after = try_lock_config();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());
}

// A lock whose release outcome the test chooses.
struct FakeLock {
  std::optional<std::string> release_error;
  // Callable only on an rvalue, so a caller has to give the lock up explicitly with std::move, as
  // with the real ConfigLock.
  Result<void> release() && {
    if (release_error)
      return fail(*release_error);
    return {};
  }
};

TEST(ConfigLock, BodyErrorWinsThenReleaseErrorThenValue) {
  struct Case {
    std::optional<std::string> body_error, release_error;
    Result<int> expected;
  };
  // When both fail, the body's error is reported and the release error is dropped. A release error
  // alone still replaces the value 7, so a successful body is not enough for success.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 7},
      {std::nullopt, "release failed", fail("release failed")},
      {"body failed", std::nullopt, fail("body failed")},
      {"body failed", "release failed", fail("body failed")},
  };
  for (const auto& c : cases) {
    auto result = run_under_lock(Result<FakeLock>(FakeLock{c.release_error}), [&]() -> Result<int> {
      if (c.body_error)
        return fail(*c.body_error);
      return 7;
    });
    EXPECT_EQ(result, c.expected);
  }
  bool ran = false;
  // If the lock was not obtained, its error comes back unchanged and the body is not entered.
  auto not_locked = run_under_lock(Result<FakeLock>(fail("no mutex")), [&]() -> Result<int> {
    ran = true;
    return 1;
  });
  EXPECT_EQ(not_locked, Result<int>(fail("no mutex")));
  EXPECT_FALSE(ran);
}

TEST(ConfigLockDeathTest, ReleasingALockWithoutItsHandleIsABrokenInvariant) {
  PrivateSession session;
  auto lock = lock_config();
  ASSERT_TRUE(lock);
  ConfigLock moved = std::move(*lock);
  // The death statement runs in a child process, so the abort leaves this process intact and the
  // moved-to lock can still be released below.
  EXPECT_DEATH((void)std::move(*lock).release(), "config mutex handle present");
  EXPECT_TRUE(std::move(moved).release());
}

TEST(ConfigLockAcrossProcesses, AHolderBlocksOthersUntilItReleases) {
  PrivateSession session;
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  // Waiting for this line guarantees that the probe has the lock before the attempts below.
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");

  auto busy = try_lock_config();
  ASSERT_TRUE(busy);
  EXPECT_FALSE(busy->has_value());
  auto other = platform::ChildProcess::start({{probe, "try"}, {}, true, true, false}).value();
  EXPECT_EQ(other.read_stdout_line(10s).value(), "busy");

  std::atomic<bool> release_sent = false;
  std::atomic<bool> acquired_before_release = false;
  std::thread waiter([&] {
    auto lock = lock_config();
    ASSERT_TRUE(lock);
    acquired_before_release = !release_sent.load();
  });
  // Set before the message is sent. In the opposite order the waiter could rightly get the lock
  // between the two statements and be reported as too early.
  release_sent = true;
  ASSERT_TRUE(holder.write_stdin("release\n"));
  EXPECT_EQ(holder.read_stdout_line(10s).value(), "released");
  // The join must come before the flag is read, and before the atomics captured by reference go
  // out of scope.
  waiter.join();
  EXPECT_FALSE(acquired_before_release.load());
  EXPECT_EQ(holder.wait(10s).value(), 0);
}

TEST(ConfigLockAcrossProcesses, AHolderKilledWithTheLockCountsAsReleased) {
  PrivateSession session;
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  holder.kill();
  // SIGKILL gives the holder no chance to release anything. Waiting for its exit ensures it is
  // gone before the lock is requested; the signal shows up as 128 plus its number, 137 on Linux.
  EXPECT_EQ(holder.wait(10s).value(), 128 + SIGKILL);
  auto lock = lock_config();
  ASSERT_TRUE(lock) << lock.error().message;
  // Released before the second probe starts, which would otherwise print "busy" because of this
  // process.
  EXPECT_TRUE(std::move(*lock).release());
  auto other = platform::ChildProcess::start({{probe, "try"}, {}, true, true, false}).value();
  EXPECT_EQ(other.read_stdout_line(10s).value(), "free");
}

} // namespace
} // namespace tessaline::config
