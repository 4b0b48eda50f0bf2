#include "platform/linux/file_change_notice.hpp"
#include "platform/linux/file_change_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace tessaline::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// A folder of its own, so no other test's files come and go beside the watched one.
class ScratchFolder {
public:
  ScratchFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("tessaline-notice-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path file(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct ChangeCase {
  const char* what;
  std::function<void(const ScratchFolder&)> act; // on a folder holding displays.json ("{}")
  bool changed;
};

TEST(FileChangeNotice, TellsEveryWayTheFileCanChangeFromChangesBesideIt) {
  const ChangeCase cases[] = {
      {"nothing done", [](const ScratchFolder&) {}, false},
      {"rewritten in place", [](const ScratchFolder& folder) { write(folder.file("displays.json"), "{ }"); }, true},
      {"replaced by a rename",
       [](const ScratchFolder& folder) {
         write(folder.file("next.json"), "{}");
         fs::rename(folder.file("next.json"), folder.file("displays.json"));
       },
       true},
      {"removed", [](const ScratchFolder& folder) { fs::remove(folder.file("displays.json")); }, true},
      {"its time set",
       [](const ScratchFolder& folder) {
         const auto file = folder.file("displays.json");
         fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
       },
       true},
      {"another file written beside it", [](const ScratchFolder& folder) { write(folder.file("other.json"), "{}"); },
       false},
      {"a file of a longer name written",
       [](const ScratchFolder& folder) { write(folder.file("displays.json.tmp"), "{}"); }, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    ScratchFolder folder;
    write(folder.file("displays.json"), "{}");
    FileChangeNotice notice(folder.file("displays.json"));
    EXPECT_FALSE(notice.changed()); // what came before the notice was set up is not its business
    test.act(folder);
    EXPECT_EQ(notice.changed(), test.changed);
    EXPECT_FALSE(notice.changed()); // a notice is taken once
  }
}

TEST(FileChangeNotice, AFileCreatedAfterTheNoticeCounts) {
  ScratchFolder folder;
  FileChangeNotice notice(folder.file("displays.json"));
  EXPECT_FALSE(notice.changed());
  write(folder.file("displays.json"), "{}");
  EXPECT_TRUE(notice.changed());
}

// Both ways of telling a change answer yes to every question where they cannot watch the file.
template <typename Watch> void expect_every_answer_yes_without_a_watchable_folder() {
  ScratchFolder folder;
  Watch missing_folder(folder.file("absent") / "displays.json");
  EXPECT_TRUE(missing_folder.changed());
  EXPECT_TRUE(missing_folder.changed());

  // A link's target may live elsewhere, beyond the folder's notices.
  write(folder.file("target.json"), "{}");
  fs::create_symlink(folder.file("target.json"), folder.file("link.json"));
  Watch link(folder.file("link.json"));
  EXPECT_TRUE(link.changed());
  EXPECT_TRUE(link.changed());
}

TEST(FileChangeNotice, WithoutAWatchableFolderEveryQuestionAnswersYes) {
  expect_every_answer_yes_without_a_watchable_folder<FileChangeNotice>();
}

TEST(FileChangeNotice, AFolderThatGoesAwayLeavesEveryQuestionAnsweredYes) {
  ScratchFolder outer;
  const auto inner = outer.path() / "inner";
  fs::create_directories(inner);
  write(inner / "displays.json", "{}");
  FileChangeNotice notice(inner / "displays.json");
  EXPECT_FALSE(notice.changed());
  fs::rename(inner, outer.path() / "moved");
  EXPECT_TRUE(notice.changed());
  EXPECT_TRUE(notice.changed());
}

// The watcher's thread wakes on its own time, so these wait for it to catch up (a generous limit, as it is a wait
// for another thread and not a deadline of the product) rather than asking right after the change.
constexpr std::chrono::milliseconds kCatchUp{10'000};

TEST(FileChangeWatcher, TellsOfAChangeOnceItsThreadSawIt) {
  ScratchFolder folder;
  write(folder.file("displays.json"), "{}");
  FileChangeWatcher watcher(folder.file("displays.json"));
  EXPECT_TRUE(watcher.changed()) << "the first question has nothing to compare with";
  EXPECT_FALSE(watcher.changed());

  const auto seen = watcher.notices();
  write(folder.file("displays.json"), "{ }");
  ASSERT_TRUE(watcher.await_notice_after(seen, kCatchUp));
  EXPECT_TRUE(watcher.changed());

  // A replacement by rename is a change too.
  const auto before_rename = watcher.notices();
  write(folder.file("other.json"), "{}");
  fs::rename(folder.file("other.json"), folder.file("displays.json"));
  ASSERT_TRUE(watcher.await_notice_after(before_rename, kCatchUp));
  EXPECT_TRUE(watcher.changed());
}

TEST(FileChangeWatcher, WithoutAWatchableFolderEveryQuestionAnswersYes) {
  expect_every_answer_yes_without_a_watchable_folder<FileChangeWatcher>();
}

TEST(FileChangeWatcher, AFolderThatGoesAwayLeavesEveryQuestionAnsweredYes) {
  ScratchFolder folder;
  const auto inner = folder.path() / "inner";
  fs::create_directories(inner);
  write(inner / "displays.json", "{}");
  FileChangeWatcher watcher(inner / "displays.json");
  EXPECT_TRUE(watcher.changed());
  EXPECT_FALSE(watcher.changed());
  const auto seen = watcher.notices();
  fs::rename(inner, folder.path() / "moved");
  ASSERT_TRUE(watcher.await_notice_after(seen, kCatchUp));
  EXPECT_TRUE(watcher.changed());
  EXPECT_TRUE(watcher.changed());
}

} // namespace
} // namespace tessaline::platform::linux_desktop
