#include "platform/file_change_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The first question has nothing before it to compare with; after that only a change answers yes, once.
TEST(FileChangeWatch, AnswersYesFirstThenOnlyAfterAChange) {
  testing::ScratchFolder folder;
  const auto file = folder.path() / "pencil-shortcuts.json";
  write(file, "{}");
  auto watch = watch_file_changes(file);
  EXPECT_TRUE(watch->changed()) << "the first question";
  EXPECT_FALSE(watch->changed());
  write(file, "{\"a\":1}");
  EXPECT_TRUE(watch->changed()) << "written";
  EXPECT_FALSE(watch->changed());
  std::filesystem::remove(file);
  EXPECT_TRUE(watch->changed()) << "deleted";
  write(file, "{}");
  EXPECT_TRUE(watch->changed()) << "created again";
  EXPECT_FALSE(watch->changed());
}

TEST(FileChangeWatch, AFolderThatDoesNotExistAlwaysAnswersYes) {
  testing::ScratchFolder folder;
  auto watch = watch_file_changes(folder.path() / "missing" / "pencil-shortcuts.json");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(watch->changed()) << "question " << i;
}

} // namespace
} // namespace tessaline::platform
