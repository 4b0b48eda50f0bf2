#include "platform/named_section.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/runtime_directory.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

constexpr std::string_view name = "Local\\Brantmoor.Tessaline.Section.v1";
constexpr std::size_t size = 0x40000;

TEST(NamedSection, TwoHandlesShareTheBytes) {
  testing::PrivateSession session;
  auto first = open_named_section(name, size);
  ASSERT_TRUE(first) << first.error().message;
  auto second = open_named_section(name, size);
  ASSERT_TRUE(second);
  {
    auto view = map_named_section(*first);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->bytes().size(), size);
    EXPECT_TRUE(std::all_of(view->bytes().begin(), view->bytes().end(), [](std::byte b) { return b == std::byte{0}; }));
    view->bytes()[0] = std::byte{7};
    view->bytes()[size - 1] = std::byte{9};
  }
  auto view = map_named_section(*second);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->bytes()[0], std::byte{7});
  EXPECT_EQ(view->bytes()[size - 1], std::byte{9});

  struct stat info {};
  auto path = named_object_path(name, ".section");
  ASSERT_TRUE(path);
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(NamedSection, StartsEmptyAgainOnceEveryHandleIsClosed) {
  testing::PrivateSession session;
  {
    auto handle = open_named_section(name, size);
    ASSERT_TRUE(handle);
    auto view = map_named_section(*handle);
    ASSERT_TRUE(view);
    view->bytes()[3] = std::byte{1};
  }
  auto reopened = open_named_section(name, size);
  ASSERT_TRUE(reopened);
  auto view = map_named_section(*reopened);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->bytes()[3], std::byte{0});
}

} // namespace
} // namespace tessaline::platform
