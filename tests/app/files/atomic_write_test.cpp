#include "app/files/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/file_replace.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::files {
namespace {

using namespace std::chrono_literals;
using platform::FileFailure;
using platform::FileFailureKind;
using testing::read_bytes;
using testing::ScratchFolder;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Makes the next `failures` moves fail with `kind` and remembers every temporary that was moved.
class MoveFaults {
public:
  MoveFaults(int failures, FileFailureKind kind) {
    platform::set_move_fault([this, failures, kind](const std::filesystem::path& source,
                                                    const std::filesystem::path&) -> std::optional<FileFailure> {
      sources.push_back(source);
      if (static_cast<int>(sources.size()) <= failures)
        return FileFailure{"The file is in use (os error 32)", kind};
      return std::nullopt;
    });
  }
  ~MoveFaults() { platform::set_move_fault(nullptr); }
  std::vector<std::filesystem::path> sources;
};

struct Recorded {
  std::vector<std::chrono::milliseconds> delays;
  Sleeper sleeper() {
    return [this](std::chrono::milliseconds delay) { delays.push_back(delay); };
  }
};

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(AtomicWrite, WritesIntoMissingFoldersWithPrivateModes) {
  ScratchFolder scratch;
  auto target = scratch.path() / "home" / ".tessaline" / "config.toml";
  auto outcome = write_file_atomic(target, std::string_view("gamma = 1.0\n"), AtomicWritePolicy::settings_file());
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->written);
  EXPECT_EQ(read_bytes(target), "gamma = 1.0\n");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"config.toml"});
  struct stat info {};
  ASSERT_EQ(::stat(target.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(write_file_atomic(target, std::string_view(""), AtomicWritePolicy::durable_file()));
  EXPECT_EQ(read_bytes(target), "");
}

TEST(AtomicWrite, TemporaryNameCarriesPidAndAProcessWideCounter) {
  ScratchFolder scratch;
  MoveFaults record(0, FileFailureKind::other);
  auto first = peek_attempt_counter();
  ASSERT_TRUE(
      write_file_atomic(scratch.path() / "config.toml", std::string_view("a"), AtomicWritePolicy::settings_file()));
  ASSERT_TRUE(
      write_file_atomic(scratch.path() / "status.json", std::string_view("b"), AtomicWritePolicy::status_snapshot()));
  ASSERT_EQ(record.sources.size(), 2u);
  auto pid = std::to_string(::getpid());
  EXPECT_EQ(record.sources[0], scratch.path() / (".config.toml." + pid + "." + std::to_string(first) + ".tmp"));
  EXPECT_EQ(record.sources[1], scratch.path() / (".status.json." + pid + "." + std::to_string(first + 1) + ".tmp"));
  EXPECT_EQ(temporary_file_name("config.toml", 4242, 0), ".config.toml.4242.0.tmp");
}

TEST(AtomicWrite, LeftoverTemporariesAreSkippedUpToSixteenNames) {
  ScratchFolder scratch;
  auto target = scratch.path() / "config.toml";
  auto next = peek_attempt_counter();
  std::ofstream(scratch.path() / temporary_file_name("config.toml", ::getpid(), next)) << "leftover";
  MoveFaults record(0, FileFailureKind::other);
  ASSERT_TRUE(write_file_atomic(target, std::string_view("new"), AtomicWritePolicy::settings_file()));
  ASSERT_EQ(record.sources.size(), 1u);
  EXPECT_EQ(record.sources[0].filename(), temporary_file_name("config.toml", ::getpid(), next + 1));
  EXPECT_EQ(read_bytes(scratch.path() / temporary_file_name("config.toml", ::getpid(), next)), "leftover");

  next = peek_attempt_counter();
  for (std::uint64_t i = 0; i < 16; ++i)
    std::ofstream(scratch.path() / temporary_file_name("config.toml", ::getpid(), next + i)) << "x";
  auto blocked = write_file_atomic(target, std::string_view("newer"), AtomicWritePolicy::settings_file());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "could not allocate a temporary file beside " + target.string());
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(peek_attempt_counter(), next + 16);
}

TEST(AtomicWrite, DestinationsWithoutParentOrNameAreRefusedBeforeAnythingIsCreated) {
  ScratchFolder scratch;
  struct Case {
    std::filesystem::path target;
    std::string error;
  };
  const Case cases[] = {
      {"", "atomic-write destination has no parent"},
      {"/", "atomic-write destination has no parent"},
      {scratch.path() / "new" / "..", "atomic-write destination has no file name"},
      {"..", "atomic-write destination has no file name"},
  };
  for (const auto& c : cases) {
    auto outcome = write_file_atomic(c.target, std::string_view("x"), AtomicWritePolicy::settings_file());
    ASSERT_FALSE(outcome) << c.target;
    EXPECT_EQ(outcome.error().message, c.error) << c.target;
  }
  EXPECT_TRUE(names_in(scratch.path()).empty());
}

struct BusyCase {
  std::string policy_name;
  AtomicWritePolicy policy;
  FileFailureKind fault;
  std::vector<std::chrono::milliseconds> delays; // slept between the moves
  bool error;                                    // else success with written false
};

class BusyTarget : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyTarget, RetriesByPolicyAndLeavesTheTargetAndNoTemporary) {
  const auto& c = GetParam();
  ScratchFolder scratch;
  auto target = scratch.path() / "file";
  std::ofstream(target) << "old";
  MoveFaults faults(1000, c.fault);
  Recorded sleeps;
  auto outcome = write_file_atomic(target, bytes_of("new"), c.policy, sleeps.sleeper());
  EXPECT_EQ(sleeps.delays, c.delays);
  EXPECT_EQ(faults.sources.size(), c.delays.size() + 1);
  if (c.error) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "The file is in use (os error 32)");
  } else {
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_FALSE(outcome->written);
  }
  EXPECT_EQ(read_bytes(target), "old");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"file"});
}

INSTANTIATE_TEST_SUITE_P(
    Policies, BusyTarget,
    ::testing::Values(
        BusyCase{
            "settings_sharing", AtomicWritePolicy::settings_file(), FileFailureKind::sharing_violation, {5ms}, true},
        BusyCase{"settings_denied", AtomicWritePolicy::settings_file(), FileFailureKind::access_denied, {5ms}, true},
        BusyCase{"settings_other", AtomicWritePolicy::settings_file(), FileFailureKind::other, {}, true},
        BusyCase{"journal",
                 AtomicWritePolicy::journal_file(),
                 FileFailureKind::sharing_violation,
                 {5ms, 15ms, 45ms, 100ms, 200ms, 300ms},
                 true},
        BusyCase{"status_sharing", AtomicWritePolicy::status_snapshot(), FileFailureKind::sharing_violation, {}, false},
        BusyCase{"status_denied", AtomicWritePolicy::status_snapshot(), FileFailureKind::access_denied, {}, false},
        BusyCase{"status_other", AtomicWritePolicy::status_snapshot(), FileFailureKind::other, {}, true},
        BusyCase{"durable", AtomicWritePolicy::durable_file(), FileFailureKind::sharing_violation, {}, true},
        BusyCase{"control_request",
                 AtomicWritePolicy::control_request_file(),
                 FileFailureKind::access_denied,
                 {5ms, 15ms, 45ms},
                 true}),
    [](const auto& info) { return info.param.policy_name; });

TEST(AtomicWrite, ABusyMoveThatClearsInTimeStillWrites) {
  ScratchFolder scratch;
  auto target = scratch.path() / "config.toml";
  std::ofstream(target) << "old";
  MoveFaults faults(1, FileFailureKind::sharing_violation);
  Recorded sleeps;
  auto outcome = write_file_atomic(target, bytes_of("new"), AtomicWritePolicy::settings_file(), sleeps.sleeper());
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->written);
  EXPECT_EQ(sleeps.delays, std::vector<std::chrono::milliseconds>{5ms});
  EXPECT_EQ(faults.sources.size(), 2u);
  EXPECT_EQ(faults.sources[0], faults.sources[1]);
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"config.toml"});
}

TEST(AtomicWrite, FailuresOfEarlierStepsAreSystemErrors) {
  ScratchFolder scratch;
  std::ofstream(scratch.path() / "plain") << "x";
  // A file where the folder should be: not busy, so even the status policy reports it.
  auto outcome = write_file_atomic(scratch.path() / "plain" / "status.json", std::string_view("{}"),
                                   AtomicWritePolicy::status_snapshot());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Not a directory (os error 20)");
  // The target itself a folder: the move fails and its temporary goes away again.
  std::filesystem::create_directories(scratch.path() / "folder" / "inside");
  auto onto_folder =
      write_file_atomic(scratch.path() / "folder", std::string_view("x"), AtomicWritePolicy::durable_file());
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"folder", "plain"}));
}

TEST(AtomicWrite, StatusSnapshotInAFolderItMayNotCreateIsNotWritten) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  ScratchFolder scratch;
  auto locked = scratch.path() / "locked";
  std::filesystem::create_directories(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto status =
      write_file_atomic(locked / "sub" / "status.json", std::string_view("{}"), AtomicWritePolicy::status_snapshot());
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->written);
  auto settings = write_file_atomic(locked / "config.toml", std::string_view("x"), AtomicWritePolicy::settings_file());
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message, "Permission denied (os error 13)");
}

} // namespace
} // namespace tessaline::files
