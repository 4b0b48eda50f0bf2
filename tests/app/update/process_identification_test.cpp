/*
 * Runs copies of a probe program under product names and checks how such processes are found from
 * an installation folder and recognised again later. A test installs a copy, starts it and waits
 * until the process reports that copy as its executable; only then is a look at the process list
 * meaningful. The ChildProcess objects are kept in scope while the looks are made. Process IDs,
 * creation times and executable paths come from the running system.
 */
#include "app/update/process_identification.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/process_checks.hpp"
#include "platform/child_process.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

// Copies of the probe program under product names, each started to wait until the test ends it.
class ProductProcesses : public ::testing::Test {
protected:
  // Returns the copy's path so that a call can be nested in run or start. Creating a folder that
  // exists is no error, so several programs can share one root.
  fs::path install(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path copy = folder / name;
    fs::copy_file(TESSALINE_UPDATE_PROCESS_PROBE, copy, fs::copy_options::overwrite_existing);
    // Mode 0755 lets an account other than the owner execute the copy, which the test with setpriv
    // needs.
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
  }
  platform::ChildProcess start(std::vector<std::string> argv) {
    auto child = platform::ChildProcess::start({std::move(argv), {}, false, true, false});
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    return std::move(*child);
  }
  // Until the child's own program is the copy (not the program that started it).
  void wait_for_exec(const platform::ChildProcess& child, const fs::path& executable) {
    // Up to 500 looks, 10 ms apart, wait about 5 seconds. Until exec has happened the process ID
    // still shows the starting program, and a look in that moment would miss the product name.
    for (int attempt = 0; attempt < 500; ++attempt) {
      auto identity = process_identity_by_pid(static_cast<std::uint32_t>(child.id()));
      // The path is resolved first because the identity carries the resolved one; a scratch path
      // through a link would not match otherwise.
      if (identity && identity->executable == fs::canonical(executable))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the probe never came up as " << executable;
  }
  // Returns once the copy itself is running, so callers may look for it at once.
  platform::ChildProcess run(const fs::path& executable) {
    auto child = start({executable.string(), "wait"});
    wait_for_exec(child, executable);
    return child;
  }
  std::vector<std::uint32_t> pids_of(const std::vector<ProcessIdentity>& found) {
    std::vector<std::uint32_t> pids;
    for (const auto& identity : found)
      pids.push_back(identity.pid);
    return pids;
  }

  testing::ScratchFolder scratch;
  fs::path root = scratch.path() / "Tessaline";
};

TEST_F(ProductProcesses, OnlyProductProgramsDirectlyInTheRootAreListedInSnapshotOrder) {
  // Six processes run and three belong in the list. The upper-case name counts, so names are
  // matched without regard to case; the copy in a subfolder, the one in another folder and the one
  // with another name do not.
  auto app = run(install(root, "tessaline-app.exe"));
  auto settings = run(install(root, "tessaline-settings.exe"));
  auto shouting = run(install(root, "TESSALINE-APP.EXE"));
  auto nested = run(install(root / "sub", "tessaline-app.exe"));
  auto elsewhere = run(install(scratch.path() / "Other", "tessaline-settings.exe"));
  auto unrelated = run(install(root, "tessaline-helper.exe"));

  auto found = identify_tessaline_process(root);
  ASSERT_TRUE(found) << verdict(found);
  // /proc lists processes by ID, and the children were started one after another.
  std::vector<std::uint32_t> expected{static_cast<std::uint32_t>(app.id()), static_cast<std::uint32_t>(settings.id()),
                                      static_cast<std::uint32_t>(shouting.id())};
  // Start order alone is not enough: process IDs wrap around, so a later child can have a lower
  // one.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pids_of(*found), expected);
  for (const auto& identity : *found) {
    EXPECT_EQ(identity.executable.parent_path(), fs::canonical(root));
    EXPECT_NE(identity.created, 0u);
  }
  // A folder that does not exist is not an error.
  EXPECT_EQ(verdict(identify_tessaline_process(scratch.path() / "Nowhere")), "ok");
}

TEST_F(ProductProcesses, TheSettingsProgramFindsItselfInItsOwnInstallation) {
  auto receiver = run(install(root, "tessaline-app.exe"));
  // With "identify" the probe makes the look itself and prints the IDs found, then a line with its
  // own ID after "self ".
  auto probe = start({install(root, "tessaline-settings.exe").string(), "identify"});
  auto output = probe.read_stdout_to_end(std::chrono::seconds(30));
  ASSERT_TRUE(output) << output.error().message;
  const auto self = output->find("self ");
  ASSERT_NE(self, std::string::npos) << *output;
  // "self " has 5 characters. With "self 123" starting at position 4, the newline is at 12, and 12
  // - 4 - 5 = 3 characters are taken: "123".
  const std::string own = output->substr(self + 5, output->find('\n', self) - self - 5);
  EXPECT_EQ(own, std::to_string(probe.id()));
  const std::string listed = output->substr(0, self);
  // The newline belongs to the search text so that 12 is not found at the start of 123.
  EXPECT_NE(listed.find(std::to_string(receiver.id()) + "\n"), std::string::npos) << *output;
  EXPECT_NE(listed.find(own + "\n"), std::string::npos) << *output;
}

TEST_F(ProductProcesses, AProductProcessOfAnotherAccountStopsTheLook) {
  if (current_process_owner_sid() != "0")
    GTEST_SKIP() << "starting a process as another account needs root";
  const fs::path app = install(root, "tessaline-app.exe");
  // setpriv switches the account and then replaces itself with the program, so the process ID
  // stays the child's and wait_for_exec can follow it.
  auto other = start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", app.string(), "wait"});
  wait_for_exec(other, app);
  // The whole look fails; the foreign process is not just left out of the list.
  EXPECT_EQ(verdict(identify_tessaline_process(root)), "update process belongs to another account");
}

TEST_F(ProductProcesses, ARecordedProcessMustStillBeTheSameOne) {
  auto child = run(install(root, "tessaline-app.exe"));
  auto identity = process_identity_by_pid(static_cast<std::uint32_t>(child.id()));
  ASSERT_TRUE(identity) << verdict(identity);

  auto opened = check_update_process_identity(*identity);
  ASSERT_TRUE(opened) << verdict(opened);
  EXPECT_EQ(opened->identity, *identity);
  EXPECT_TRUE(opened->handle.is_running());

  // Process IDs are reused, so the ID alone proves nothing. Only the creation time differs here,
  // as it would for a later process with the same ID.
  ProcessIdentity restarted = *identity;
  restarted.created += 10'000'000;
  EXPECT_EQ(verdict(check_update_process_identity(restarted)), "process creation or executable identity changed");
  // Here the ID and creation time are right and only the executable differs, which is refused in
  // the same way.
  ProcessIdentity moved = *identity;
  moved.executable = root / "tessaline-settings.exe";
  EXPECT_EQ(verdict(check_update_process_identity(moved)), "process creation or executable identity changed");

  // The handle held waits on the process that was proved, to its end.
  child.kill();
  // A killed child keeps its process ID until it has been waited for, so the wait must come before
  // the check that expects no such process.
  ASSERT_TRUE(child.wait(std::chrono::seconds(10)));
  EXPECT_FALSE(opened->handle.is_running());
  EXPECT_EQ(verdict(check_update_process_identity(*identity)), "No such process (os error 3)");
}

} // namespace
} // namespace tessaline::update
