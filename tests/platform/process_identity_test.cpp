#include "platform/process_identity.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/child_process.hpp"

namespace tessaline::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessIdentity, ReadsTheSameIdentityEachTimeWhileTheProcessRuns) {
  auto child = ChildProcess::start({{"sleep", "30"}, {}, false, false, false});
  ASSERT_TRUE(child) << child.error().message;
  const auto handle = open_process(static_cast<std::uint32_t>(child->id()));
  ASSERT_TRUE(handle) << handle.error().message;
  EXPECT_TRUE(handle->is_running());
  const auto first = read_process_info(*handle);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->pid, static_cast<std::uint32_t>(child->id()));
  EXPECT_EQ(first->executable, std::filesystem::canonical("/usr/bin/sleep"));
  // A file time of this century: after 2000-01-01 (125911584000000000).
  EXPECT_GT(first->created, 125911584000000000u);
  const auto second = read_process_info(open_process(first->pid).value());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->created, first->created);
  EXPECT_EQ(process_owner(*handle).value(), current_process_owner());

  // A process started later never has an earlier start.
  auto later = ChildProcess::start({{"sleep", "30"}, {}, false, false, false});
  ASSERT_TRUE(later);
  EXPECT_GE(read_process_info(open_process(static_cast<std::uint32_t>(later->id())).value())->created, first->created);
}

TEST(ProcessIdentity, AProcessThatEndedHasNoIdentity) {
  auto child = ChildProcess::start({{"true"}, {}, false, false, false});
  ASSERT_TRUE(child) << child.error().message;
  const auto handle = open_process(static_cast<std::uint32_t>(child->id()));
  ASSERT_TRUE(handle) << handle.error().message;
  ASSERT_EQ(child->wait(10s).value(), 0);
  EXPECT_FALSE(handle->is_running());
  EXPECT_FALSE(read_process_info(*handle));
  EXPECT_FALSE(process_owner(*handle));
  EXPECT_FALSE(open_process(0));
}

} // namespace
} // namespace tessaline::platform
