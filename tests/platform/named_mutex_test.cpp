#include "platform/named_mutex.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/runtime_directory.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using testing::PrivateSession;

constexpr std::string_view name = "Local\\Brantmoor.Tessaline.Test.v1";

TEST(NamedMutex, SecondHandleIsBusyUntilTheFirstIsReleased) {
  PrivateSession session;
  auto first = acquire_named_mutex(name);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->holds());

  auto busy = try_acquire_named_mutex(name);
  ASSERT_TRUE(busy) << busy.error().message;
  EXPECT_FALSE(busy->has_value());

  ASSERT_TRUE(first->release());
  EXPECT_FALSE(first->holds());
  auto free = try_acquire_named_mutex(name);
  ASSERT_TRUE(free);
  EXPECT_TRUE(free->has_value());
}

TEST(NamedMutex, DroppedGuardReleasesAndOtherNamesAreIndependent) {
  PrivateSession session;
  {
    auto guard = acquire_named_mutex(name);
    ASSERT_TRUE(guard);
    auto other = try_acquire_named_mutex("Local\\Brantmoor.Tessaline.Other.v1");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->has_value());
  }
  auto again = try_acquire_named_mutex(name);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

TEST(NamedMutex, BlockingAcquisitionWaitsForTheHolder) {
  PrivateSession session;
  auto holder = acquire_named_mutex(name);
  ASSERT_TRUE(holder);
  std::atomic<bool> acquired = false;
  std::thread waiter([&] {
    auto guard = acquire_named_mutex(name);
    acquired = guard.has_value();
  });
  // The waiter can only get through once the holder lets go; whatever it does before that must not succeed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  ASSERT_TRUE(holder->release());
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

TEST(NamedMutex, ObjectsLiveInAPrivateRuntimeFolder) {
  PrivateSession session;
  auto path = named_object_path(name, ".mutex");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, session.runtime() / "tessaline" / "Brantmoor.Tessaline.Test.v1.mutex");
  ASSERT_TRUE(acquire_named_mutex(name));
  struct stat info {};
  ASSERT_EQ(::stat((session.runtime() / "tessaline").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(NamedMutex, WithoutARuntimeFolderTheUsersTmpFolderIsUsed) {
  testing::ScopedEnvironment no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  auto folder = runtime_directory();
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, std::filesystem::path("/tmp") / ("tessaline-" + std::to_string(::getuid())));
}

} // namespace
} // namespace tessaline::platform
