#include "app/update/verified_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/update/process_checks.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

// A launched program that the test ends itself.
struct Running {
  explicit Running(std::uint32_t pid) : pid(pid) {}
  ~Running() { ::kill(static_cast<pid_t>(pid), SIGKILL); }
  std::uint32_t pid;
};

// A launch that failed after the program started leaves it running; the test ends every process that runs this
// test's own copy of a program.
void end_processes_running(const fs::path& executable) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (fs::read_symlink(entry.path() / "exe", ignored) == executable)
      ::kill(std::stoi(name), SIGKILL);
  }
}

class VerifiedLaunch : public ::testing::Test {
protected:
  VerifiedLaunch() : install_(fs::canonical(scratch_.path()) / "install") {
    fs::create_directories(install_);
    fs::copy_file("/bin/sh", install_ / "tessaline-updater");
    fs::copy_file("/bin/sleep", install_ / "sleeper");
  }
  const fs::path& install() const { return install_; }
  testing::ScratchFolder scratch_;
  fs::path install_;
};

TEST_F(VerifiedLaunch, StartsTheProgramWithItsArgumentsAndProvesItsIdentity) {
  ASSERT_EQ(::mkfifo((install() / "go").c_str(), 0600), 0);
  // The program writes what it got, then waits on the fifo, so it is still running while its identity is read.
  const std::vector<std::string> arguments = {
      "-c", "pwd > cwd.txt; printf '[%s]\\n' \"$@\" > args.txt; read line < go", "updater", "a\"b\\", "", "two words"};
  auto launched = shell_launch_verified(install() / "tessaline-updater", arguments, install());
  ASSERT_TRUE(launched) << launched.error().short_name();
  EXPECT_EQ(launched->identity.pid, launched->handle.id());
  EXPECT_EQ(launched->identity.executable, install() / "tessaline-updater");
  EXPECT_NE(launched->identity.created, 0u);
  const auto again = process_identity_by_pid(launched->identity.pid);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, launched->identity);

  // Opening the fifo for writing waits until the program reads it, by when both files are written.
  const int go = ::open((install() / "go").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(go, 0);
  EXPECT_EQ(testing::read_bytes(install() / "cwd.txt"), install().string() + "\n");
  EXPECT_EQ(testing::read_bytes(install() / "args.txt"), "[a\"b\\]\n[]\n[two words]\n");
  ASSERT_EQ(::write(go, "\n", 1), 1);
  ::close(go);
}

TEST_F(VerifiedLaunch, ADeclinedElevationPromptIsACancellationOfItsOwn) {
  testing::write_bytes(scratch_.path() / "dialogs", "# the user says no\nelevation cancel\n");
  testing::ScopedEnvironment script("TESSALINE_DIALOG_SCRIPT", (scratch_.path() / "dialogs").string());
  const auto launched = shell_launch_verified(install() / "tessaline-updater", {"-c", "touch started"}, install());
  ASSERT_FALSE(launched);
  EXPECT_TRUE(launched.error().cancelled);
  EXPECT_EQ(launched.error().short_name(), "ShellLaunchCancelled");
  EXPECT_EQ(launched.error().error.message, "ShellExecuteExW returned ERROR_CANCELLED (1223) before launch");
  EXPECT_FALSE(fs::exists(install() / "started"));
}

TEST_F(VerifiedLaunch, AnAcceptedElevationPromptLaunches) {
  testing::write_bytes(scratch_.path() / "dialogs", "elevation yes\n");
  testing::ScopedEnvironment script("TESSALINE_DIALOG_SCRIPT", (scratch_.path() / "dialogs").string());
  auto launched = shell_launch_verified(install() / "sleeper", {"30"}, install());
  ASSERT_TRUE(launched) << launched.error().short_name();
  const Running running(launched->identity.pid);
  EXPECT_EQ(launched->identity.executable, install() / "sleeper");
}

TEST_F(VerifiedLaunch, AProgramThatRunsAsSomethingElseIsAnUncertainOutcome) {
  // A script runs as its interpreter, so the process that came up is not the file that was launched.
  ASSERT_EQ(::mkfifo((install() / "go").c_str(), 0600), 0);
  testing::write_bytes(install() / "script", "#!/bin/sh\nread line < go\n");
  fs::permissions(install() / "script", fs::perms::owner_all, fs::perm_options::replace);
  const auto launched = shell_launch_verified(install() / "script", {}, install());
  ASSERT_FALSE(launched);
  EXPECT_FALSE(launched.error().cancelled);
  EXPECT_EQ(launched.error().error.message, "launched executable mismatch; launch outcome uncertain");
  // The script waits on the fifo; letting it read ends it.
  const int go = ::open((install() / "go").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(go, 0);
  ASSERT_EQ(::write(go, "\n", 1), 1);
  ::close(go);
}

TEST_F(VerifiedLaunch, AProgramRunningAsAnotherAccountIsAnUncertainOutcome) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only the administrator can make a program that runs as another account";
  ASSERT_EQ(::chown((install() / "sleeper").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((install() / "sleeper").c_str(), 04755), 0);
  const auto launched = shell_launch_verified(install() / "sleeper", {"30"}, install());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().error.message, "launched process owner mismatch; launch outcome uncertain");
  end_processes_running(install() / "sleeper");
}

TEST_F(VerifiedLaunch, ChecksPathsAndLimitsBeforeStartingAnything) {
  fs::create_directory(install() / "folder");
  fs::create_symlink(install() / "sleeper", install() / "link");
  fs::create_directory_symlink(install(), scratch_.path() / "install-link");
  fs::create_directory_symlink(fs::canonical(scratch_.path()), scratch_.path() / "loop");
  testing::write_bytes(install() / "not-executable", "x");
  struct Case {
    fs::path executable;
    std::vector<std::string> arguments;
    fs::path folder;
    std::string error;
  };
  const Case cases[] = {
      {"sleeper", {}, install(), "launch executable must be absolute"},
      {install() / "sleeper", {}, "relative", "installation path must be absolute"},
      {install() / "sleeper", {}, scratch_.path() / "install-link", "installation root is not a regular directory"},
      {scratch_.path() / "install-link/sleeper", {}, install(), "installation root is not a regular directory"},
      {scratch_.path() / "loop/install/sleeper", {}, install(), "reparse path is not allowed"},
      {install() / "folder", {}, install(), "invalid launch executable"},
      {install() / "link", {}, install(), "invalid launch executable"},
      {install() / "sleeper", {std::string("a\0b", 3)}, install(), "NUL in launch argument"},
      {install() / "not-executable", {}, install(), "ShellExecuteExW failed: Permission denied (os error 13)"},
  };
  for (const auto& [executable, arguments, folder, error] : cases) {
    const auto launched = shell_launch_verified(executable, arguments, folder);
    ASSERT_FALSE(launched) << executable;
    EXPECT_EQ(launched.error().error.message, error) << executable;
  }
  EXPECT_TRUE(shell_launch_verified(install() / "missing", {}, install())
                  .error()
                  .error.message.starts_with("No such file or directory"));
}

TEST_F(VerifiedLaunch, TheLongestCommandThatFitsIsStarted) {
  ASSERT_EQ(::mkfifo((install() / "go").c_str(), 0600), 0);
  const fs::path program = install() / "tessaline-updater";
  // Program and arguments with a terminating NUL each: exactly 32766 UTF-16 units.
  const std::string quoted_fixed = R"("-c" "read line < go" "")";
  const std::string filler(32766 - program.string().size() - 1 - quoted_fixed.size() - 1, 'a');
  std::vector<std::string> arguments = {"-c", "read line < go", filler};
  auto launched = shell_launch_verified(program, arguments, install());
  ASSERT_TRUE(launched) << launched.error().short_name();
  const Running running(launched->identity.pid);
  arguments.back() += "a";
  EXPECT_EQ(shell_launch_verified(program, arguments, install()).error().error.message,
            "launch command exceeds Windows limit");
}

TEST_F(VerifiedLaunch, WithTheVerifiedFileHeldWhatRunsMustBeThatVeryFile) {
  const auto held = platform::OpenedObject::open_no_follow(install() / "sleeper");
  ASSERT_TRUE(held) << held.error().message;
  auto launched = shell_launch_verified(install() / "sleeper", {"30"}, install(), &*held);
  ASSERT_TRUE(launched) << launched.error().short_name();
  const Running verified_run(launched->identity.pid);

  // The same bytes renamed over the name after the check are another file.
  fs::copy_file(install() / "sleeper", install() / "swapped");
  fs::rename(install() / "swapped", install() / "sleeper");
  const auto swapped = shell_launch_verified(install() / "sleeper", {"30"}, install(), &*held);
  end_processes_running(install() / "sleeper");
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().error.message, "launched executable mismatch; launch outcome uncertain");
}

} // namespace
} // namespace tessaline::update
