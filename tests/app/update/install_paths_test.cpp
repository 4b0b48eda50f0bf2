/*
 * Checks how an installation path is accepted and resolved: check_install_path gives either the
 * canonical folder or the message of the rule the path breaks, and same_install_path compares two
 * folders by their resolved forms. The fixture makes one real folder with a file in it, and the
 * tests add links around it. These are real links on the disk, so the outcome also rests on the
 * file system and, in one test, on the machine's own top-level folders.
 */
#include "app/update/install_paths.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

class InstallPaths : public ::testing::Test {
protected:
  InstallPaths() {
    fs::create_directories(root() / "real/install");
    testing::write_bytes(root() / "real/install/tessaline-app.exe", "x");
  }
  // The scratch folder's own resolved form, so expectations hold wherever the temporary folder lies.
  fs::path root() const { return fs::canonical(scratch_.path()); }

  testing::ScratchFolder scratch_;
};

TEST_F(InstallPaths, GivesTheResolvedFolder) {
  EXPECT_EQ(check_install_path(root() / "real/install").value(), root() / "real/install");
  EXPECT_EQ(check_install_path(root() / "real/install/").value(), root() / "real/install");
  EXPECT_EQ(check_install_path(root() / "real/../real/install").value(), root() / "real/install");
}

// The relative path does not exist either, so its message shows that the absolute check comes
// before any lookup. A link as the last component counts as no regular directory, with or without
// a trailing slash, while a link further up is a reparse path. The last case leaves and re-enters
// the folder through `..`, which must not hide the link.
TEST_F(InstallPaths, RefusesWhatIsNoLocalFolderInItsOrder) {
  fs::create_directory_symlink(root() / "real", root() / "linked");
  fs::create_directory_symlink(root() / "real/install", root() / "install-link");
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {"relative/install", "installation path must be absolute"},
      {root() / "real/install/tessaline-app.exe", "installation root is not a regular directory"},
      {root() / "install-link", "installation root is not a regular directory"},
      {root() / "install-link/", "installation root is not a regular directory"},
      {root() / "linked/install", "reparse path is not allowed"},
      {root() / "linked/install/../install", "reparse path is not allowed"},
  };
  for (const auto& [path, error] : cases) {
    const auto checked = check_install_path(path);
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error().message, error) << path;
  }
  // The rest of this message is not fixed by the test, so only its beginning is compared.
  EXPECT_TRUE(check_install_path(root() / "missing").error().message.starts_with("No such file or directory"));
}

TEST_F(InstallPaths, AHomeFolderThatIsALinkDoesNotBlock) {
  fs::create_directories(root() / "disk/user/apps/tessaline");
  fs::create_directory_symlink(root() / "disk/user", root() / "home");
  testing::ScopedEnvironment profile("USERPROFILE", std::nullopt);
  // HOME may be written with or without a trailing slash; both must be recognised as the beginning
  // of the path. The result is still the resolved folder under disk/user, not the spelling through
  // the link.
  for (const std::string& home_text : {(root() / "home").string(), (root() / "home").string() + "/"}) {
    testing::ScopedEnvironment home("HOME", home_text);
    const auto checked = check_install_path(root() / "home/apps/tessaline");
    ASSERT_TRUE(checked) << home_text << ": " << checked.error().message;
    EXPECT_EQ(*checked, root() / "disk/user/apps/tessaline");
  }
  testing::ScopedEnvironment home("HOME", (root() / "home").string());
  // A link below the home folder is the user's own and still blocks.
  fs::create_directory_symlink(root() / "disk/user/apps", root() / "disk/user/shortcut");
  // The folder behind the shortcut exists, so the refusal comes from the link and not from a
  // missing target.
  EXPECT_EQ(check_install_path(root() / "home/shortcut/tessaline").error().message, "reparse path is not allowed");
}

TEST_F(InstallPaths, LinksOfAMergedUsrDoNotBlock) {
  // /bin and /lib are links to /usr on a merged-/usr system; a path through them is the machine's own layout.
  for (const fs::path top : {"/bin", "/lib"}) {
    // Skipping returns from the whole test, so one plain folder among the two also leaves out the
    // check after the loop.
    if (!fs::is_symlink(top))
      GTEST_SKIP() << top << " is no link on this machine";
    // Being the machine's own link excuses only a path that passes through it; the link itself is
    // still no installation root.
    EXPECT_EQ(check_install_path(top).error().message, "installation root is not a regular directory");
  }
  const auto through_link = check_install_path("/lib/..");
  ASSERT_TRUE(through_link) << through_link.error().message;
}

TEST_F(InstallPaths, ComparesResolvedForms) {
  fs::create_directory_symlink(root() / "real", root() / "linked");
  EXPECT_TRUE(same_install_path(root() / "real/install", root() / "linked/install"));
  EXPECT_TRUE(same_install_path(root() / "real/install/", root() / "real/./install"));
  EXPECT_FALSE(same_install_path(root() / "real/install", root() / "real"));
  // A folder that cannot be resolved equals nothing, not even the same text.
  EXPECT_FALSE(same_install_path(root() / "missing", root() / "missing"));
  // Letter case tells two folders apart on this file system.
  fs::create_directory(root() / "real/Install");
  EXPECT_FALSE(same_install_path(root() / "real/install", root() / "real/Install"));
}

TEST_F(InstallPaths, TheRunningProgramsFolderIsChecked) {
  const auto folder = executable_directory();
  ASSERT_TRUE(folder) << folder.error().message;
  // The test program lies in `tests`, a sibling of the programs' folder, which is why the
  // expectation starts from the parent.
  EXPECT_EQ(*folder, fs::canonical(fs::path(TESSALINE_BIN_DIR).parent_path() / "tests"));
}

} // namespace
} // namespace tessaline::update
