/*
 * Checks which folders are accepted for staging, using real folders whose modes are set exactly.
 * Opening refuses links and files, and the security check then compares the owner and mode of the
 * opened folder. Most cases go through open_verified_staging_directory, which does both; the last
 * test takes the two steps apart to change the folder in between.
 */
#include "app/update/staging_directory.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

class StagingDirectories : public ::testing::Test {
protected:
  // The mode is set in a second step with replace, because the mode a new folder gets depends on
  // the process's umask.
  fs::path folder(const std::string& name, fs::perms mode) {
    const fs::path path = scratch_.path() / name;
    fs::create_directory(path);
    fs::permissions(path, mode, fs::perm_options::replace);
    return path;
  }
  testing::ScratchFolder scratch_;
};

TEST_F(StagingDirectories, APrivateFolderOpensAndPasses) {
  const fs::path updates = folder("updates", fs::perms::owner_all);
  const auto opened = open_verified_staging_directory(updates);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->kind(), platform::ObjectKind::directory);
}

TEST_F(StagingDirectories, RefusesAnyOtherAccess) {
  using fs::perms;
  struct Case {
    std::string name;
    perms mode;
    std::string error;
  };
  // In octal the modes are 0750, 0701, 0500, 01700 and 02700, each a small departure from the
  // accepted 0700. Access for anyone else, missing write access for the owner and special bits
  // each have their own message.
  const Case cases[] = {
      {"group-read", perms::owner_all | perms::group_read | perms::group_exec, "unexpected staging trustees"},
      {"others-exec", perms::owner_all | perms::others_exec, "unexpected staging trustees"},
      {"owner-read-only", perms::owner_read | perms::owner_exec, "staging ACE lacks exact full access"},
      {"sticky", perms::owner_all | perms::sticky_bit, "unknown or inherited staging ACE"},
      {"set-group", perms::owner_all | perms::set_gid, "unknown or inherited staging ACE"},
  };
  for (const auto& [name, mode, error] : cases) {
    // The case name is also the folder name, so each case gets a fresh folder.
    const auto opened = open_verified_staging_directory(folder(name, mode));
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error().message, error) << name;
  }
}

TEST_F(StagingDirectories, RefusesAFolderOfAnotherAccount) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only the administrator can hand a folder to another account";
  const fs::path foreign = folder("foreign", fs::perms::owner_all);
  // The mode stays 0700, so the owner is the only thing left to refuse.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  EXPECT_EQ(open_verified_staging_directory(foreign).error().message,
            "update directory is owned by a different account");
}

TEST_F(StagingDirectories, RefusesLinksAndFilesBeforeOpening) {
  const fs::path real = folder("real", fs::perms::owner_all);
  fs::create_directory_symlink(real, scratch_.path() / "link");
  testing::write_bytes(scratch_.path() / "file", "x");
  // The link's target is itself an acceptable folder; the link alone causes the refusal. A plain
  // file is refused with the same message.
  EXPECT_EQ(open_staging_directory(scratch_.path() / "link", false).error().message,
            "installation root is not a regular directory");
  EXPECT_EQ(open_staging_directory(scratch_.path() / "file", false).error().message,
            "installation root is not a regular directory");
  fs::create_directory(real / "job");
  fs::permissions(real / "job", fs::perms::owner_all, fs::perm_options::replace);
  // The job folder is private and not a link, but the path to it runs through one. That is found
  // by the path check, with a different message from the one for a link as last component.
  EXPECT_EQ(open_verified_staging_directory(scratch_.path() / "link/job").error().message,
            "reparse path is not allowed");
}

TEST_F(StagingDirectories, TheCheckReadsTheOpenFolder) {
  const fs::path updates = folder("updates", fs::perms::owner_all);
  auto opened = open_staging_directory(updates, false);
  ASSERT_TRUE(opened) << opened.error().message;
  // Opened as private, widened afterwards: the check sees what the folder is now.
  fs::permissions(updates, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
  // The check is given the open folder and no path. Mode 0770 is seen although the folder was 0700
  // when it was opened.
  EXPECT_EQ(check_staging_security(*opened).error().message, "unexpected staging trustees");
}

} // namespace
} // namespace tessaline::update
