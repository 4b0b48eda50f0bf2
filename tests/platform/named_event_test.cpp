#include "platform/named_event.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/runtime_directory.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

constexpr std::string_view name = "Local\\Brantmoor.Tessaline.TestEvent.v1";

TEST(NamedEvent, EveryHandleSeesTheStateAndItOutlivesThem) {
  testing::PrivateSession session;
  auto signaller = open_named_event(name);
  ASSERT_TRUE(signaller) << signaller.error().message;
  auto watcher = open_named_event(name);
  ASSERT_TRUE(watcher) << watcher.error().message;
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(false)); // created not signalled

  ASSERT_TRUE((*signaller)->set());
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(true));
  ASSERT_TRUE((*signaller)->set()); // manual reset: setting again changes nothing
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(true));
  { auto closed = std::move(*signaller); }
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(true)); // closing a handle keeps the state

  auto next = open_named_event(name);
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)->is_set(), Result<bool>(true)); // opening keeps it too
  ASSERT_TRUE((*next)->reset());
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(false));

  auto path = named_object_path(name, ".event");
  ASSERT_TRUE(path);
  struct stat info {};
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(NamedEvent, EventsOfOtherNamesAreApart) {
  testing::PrivateSession session;
  auto first = open_named_event(name);
  auto other = open_named_event("Local\\Brantmoor.Tessaline.OtherEvent.v1");
  ASSERT_TRUE(first && other);
  ASSERT_TRUE((*first)->set());
  EXPECT_EQ((*other)->is_set(), Result<bool>(false));
}

} // namespace
} // namespace tessaline::platform
