/*
 * Checks that the home, data and runtime paths are worked out from the environment at the time of
 * the call. Scoped variables are nested and ended in turn, and the same functions are asked again
 * after each change, so an answer kept from an earlier call would show up as a wrong path. The
 * runtime part works in scratch folders because those calls also create a directory.
 */
#include <gtest/gtest.h>

#include "platform/data_directory.hpp"
#include "platform/runtime_directory.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using testing::ScopedEnvironment;
using testing::ScratchFolder;

// The folders follow the variables as they are at each call, also when a call made before had the same answer.
TEST(UserFolders, FollowTheHomeVariablesAtEveryCall) {
  // USERPROFILE wins over HOME, as the /profiles/third case below shows, so one set on the machine
  // would hide the HOME values under test.
  ScopedEnvironment profile("USERPROFILE", std::nullopt);
  {
    ScopedEnvironment home("HOME", std::string("/home/first"));
    EXPECT_EQ(home_folder(), std::filesystem::path("/home/first"));
    EXPECT_EQ(data_directory(), std::filesystem::path("/home/first/.tessaline"));
    EXPECT_EQ(data_directory(), std::filesystem::path("/home/first/.tessaline"));
    EXPECT_EQ(data_directory_file("config.toml"), std::filesystem::path("/home/first/.tessaline/config.toml"));
    EXPECT_EQ(data_directory_file("status.json"), std::filesystem::path("/home/first/.tessaline/status.json"));
    // Asked again after a different file name, so an answer remembered for the last name alone
    // would fail here.
    EXPECT_EQ(data_directory_file("config.toml"), std::filesystem::path("/home/first/.tessaline/config.toml"));
  }
  {
    ScopedEnvironment home("HOME", std::string("/home/second"));
    EXPECT_EQ(data_directory(), std::filesystem::path("/home/second/.tessaline"));
    {
      // Both variables now give the same folder, so the source changes while the answer stays; the
      // next block then changes the answer through USERPROFILE alone.
      ScopedEnvironment windows_profile("USERPROFILE", std::string("/home/second"));
      EXPECT_EQ(home_folder(), std::filesystem::path("/home/second"));
    }
    {
      ScopedEnvironment windows_profile("USERPROFILE", std::string("/profiles/third"));
      EXPECT_EQ(data_directory(), std::filesystem::path("/profiles/third/.tessaline"));
    }
    // The profile variable's scope has ended, so HOME decides again.
    EXPECT_EQ(data_directory(), std::filesystem::path("/home/second/.tessaline"));
    ScopedEnvironment empty("HOME", std::string(""));
    EXPECT_EQ(home_folder(), std::filesystem::path(""));
  }
  ScopedEnvironment none("HOME", std::nullopt);
  // With neither variable set there is no home folder, and the data directory built on it is
  // absent too instead of becoming a relative path.
  EXPECT_EQ(home_folder(), std::nullopt);
  EXPECT_EQ(data_directory(), std::nullopt);
}

TEST(UserFolders, NamedObjectsFollowTheRuntimeVariableAtEveryCall) {
  // Two roots are needed to tell a fresh answer from a remembered one, since the object name stays
  // the same throughout.
  ScratchFolder first;
  ScratchFolder second;
  {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", first.path().string());
    auto path = named_object_path("Local\\Brantmoor.Tessaline.Test", ".mutex");
    ASSERT_TRUE(path) << path.error().message;
    // The "Local\" prefix is dropped and the suffix is appended to the rest of the name, inside a
    // "tessaline" folder under the runtime root.
    EXPECT_EQ(*path, first.path() / "tessaline" / "Brantmoor.Tessaline.Test.mutex");
  }
  {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", second.path().string());
    auto path = named_object_path("Local\\Brantmoor.Tessaline.Test", ".mutex");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, second.path() / "tessaline" / "Brantmoor.Tessaline.Test.mutex");
    EXPECT_TRUE(std::filesystem::is_directory(second.path() / "tessaline"));
    // Another suffix on the same name gives a different file in the same folder.
    auto section = named_object_path("Local\\Brantmoor.Tessaline.Test", ".section");
    ASSERT_TRUE(section) << section.error().message;
    EXPECT_EQ(*section, second.path() / "tessaline" / "Brantmoor.Tessaline.Test.section");
    // The folder is made again, and checked, at every use of a name already used.
    std::filesystem::remove_all(second.path() / "tessaline");
    // Same name, suffix and root as before: the path is equal, but the call must still recreate
    // the deleted folder.
    auto again = named_object_path("Local\\Brantmoor.Tessaline.Test", ".mutex");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *path);
    EXPECT_TRUE(std::filesystem::is_directory(second.path() / "tessaline"));
  }
  {
    // Going back to the first root checks that the answer from the second one does not stick to
    // the name.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", first.path().string());
    auto path = named_object_path("Local\\Brantmoor.Tessaline.Test", ".mutex");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, first.path() / "tessaline" / "Brantmoor.Tessaline.Test.mutex");
  }
}

} // namespace
} // namespace tessaline::platform
