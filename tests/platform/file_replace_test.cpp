#include "platform/file_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/data_directory.hpp"
#include "platform/file_times.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using testing::ScopedEnvironment;
using testing::ScratchFolder;

std::string read(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  return text ? *text : "<" + text.error().message + ">";
}

TEST(FileReplace, CreateNewRefusesAnExistingNameAndMoveReplaces) {
  ScratchFolder scratch;
  auto source = scratch.path() / "new";
  auto target = scratch.path() / "target";
  std::ofstream(target) << "old";
  auto file = create_new_file(source);
  ASSERT_TRUE(file) << file.error().message;
  std::string text = "new";
  ASSERT_EQ(file->write_some(std::as_bytes(std::span(text))).value(), 3u);
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->close());

  auto again = create_new_file(source);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, FileFailureKind::already_exists);

  struct stat info {};
  ASSERT_EQ(::stat(source.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(move_replacing(source, target, true));
  EXPECT_EQ(read(target), "new");
  EXPECT_FALSE(std::filesystem::exists(source));
}

TEST(FileReplace, MoveFaultStandsInForABusyTarget) {
  ScratchFolder scratch;
  auto source = scratch.path() / "a";
  auto target = scratch.path() / "b";
  std::ofstream(source) << "a";
  int calls = 0;
  set_move_fault([&](const std::filesystem::path&, const std::filesystem::path& to) -> std::optional<FileFailure> {
    ++calls;
    if (to == target)
      return FileFailure{"sharing violation", FileFailureKind::sharing_violation};
    return std::nullopt;
  });
  auto moved = move_replacing(source, target, false);
  set_move_fault(nullptr);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, FileFailureKind::sharing_violation);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(std::filesystem::exists(source));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(FileReplace, FailuresCarryTheSystemTextAndKind) {
  ScratchFolder scratch;
  auto missing = read_whole_file(scratch.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileFailureKind::not_found);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(FileReplace, CreateFoldersMakesPrivateFoldersAndAcceptsExistingOnes) {
  ScratchFolder scratch;
  auto deep = scratch.path() / "a" / "b" / "c";
  ASSERT_TRUE(create_folders(deep));
  ASSERT_TRUE(create_folders(deep));
  struct stat info {};
  ASSERT_EQ(::stat((scratch.path() / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::ofstream(scratch.path() / "file") << "x";
  auto blocked = create_folders(scratch.path() / "file" / "below");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
}

TEST(FileReplace, CreatePrivateFolderLeavesOnlyTheOwnersAccess) {
  struct Case {
    const char* name;
    std::optional<unsigned> existing_mode; // nothing: the folder is missing
    unsigned expected_mode;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0700}, {"open to everyone", 0777, 0700},           {"readable by others", 0755, 0700},
      {"already private", 0700, 0700}, {"owner read and search only", 0550, 0500},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    const auto folder = scratch.path() / "data";
    if (c.existing_mode) {
      std::filesystem::create_directory(folder);
      ASSERT_EQ(::chmod(folder.c_str(), *c.existing_mode), 0);
    }
    ASSERT_TRUE(create_private_folder(folder)) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected_mode) << c.name;
  }
}

TEST(FileReplace, CreatePrivateFolderRefusesAFileInItsPlace) {
  ScratchFolder scratch;
  std::ofstream(scratch.path() / "data") << "x";
  ASSERT_EQ(::chmod((scratch.path() / "data").c_str(), 0644), 0);
  auto made = create_private_folder(scratch.path() / "data");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Not a directory (os error 20)");
  struct stat info {};
  ASSERT_EQ(::stat((scratch.path() / "data").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u); // the file is left as it was
}

TEST(FileTimes, LastWriteTimeIsAWindowsFileTime) {
  ScratchFolder scratch;
  auto path = scratch.path() / "f";
  std::ofstream(path) << "x";
  auto when = std::filesystem::file_time_type::clock::to_sys(std::filesystem::last_write_time(path));
  auto metadata = file_metadata(path);
  ASSERT_TRUE(metadata);
  auto unix_ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100;
  EXPECT_EQ(metadata->last_write_time, static_cast<std::uint64_t>(unix_ticks) + 116'444'736'000'000'000ull);
  EXPECT_FALSE(file_metadata(scratch.path() / "missing"));
  EXPECT_TRUE(check_file_opens(path));
  auto closed = check_file_opens(scratch.path() / "missing");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "No such file or directory (os error 2)");
}

TEST(DataDirectory, ProfileFolderWinsOverHomeAndNeitherGivesNothing) {
  struct Case {
    std::optional<std::string> profile, home, expected;
  };
  const Case cases[] = {
      {"/p", "/h", "/p/.tessaline"},
      {std::nullopt, "/h", "/h/.tessaline"},
      {"", "/h", ".tessaline"}, // set but empty is used as it is
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnvironment profile("USERPROFILE", c.profile);
    ScopedEnvironment home("HOME", c.home);
    auto folder = data_directory();
    if (c.expected) {
      ASSERT_TRUE(folder);
      EXPECT_EQ(folder->string(), *c.expected);
    } else {
      EXPECT_FALSE(folder);
    }
  }
}

} // namespace
} // namespace tessaline::platform
