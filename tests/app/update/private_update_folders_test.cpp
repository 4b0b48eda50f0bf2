/*
 * Exercises how update folders are created, protected, pinned, marked and cleaned up, on real
 * folders inside a scratch folder that belongs to one test. Outcomes pass through verdict, so a
 * success compares as "ok" and a refusal by its message. What a call did is then read back from
 * the disk: the mode bits, the access-list attributes, or the verdict of the staging check in
 * private_check. Access lists are set and listed by short Python child processes.
 */
#include "app/update/private_update_folders.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/process_checks.hpp"
#include "platform/file_streams.hpp"
#include "platform/private_directory.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

// Takes results of differing value types, since it looks only at success and the error message. A
// failed comparison therefore prints the refusal itself.
std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

// symlink_status looks at the entry itself, so a link standing where a folder is expected would
// not be reported with its target's mode.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// The owner is a user ID in text form here, "0" for root.
bool running_as_root() { return current_process_owner_sid() == "0"; }

// A POSIX access list that also lets the nobody account in, set as the folder's access list and as the default
// list its new entries get (python's os.setxattr: the tests touch no system call of their own).
void give_nobody_access(const fs::path& folder) {
  // Each '<HHI' entry packs to 8 bytes (2 + 2 + 4), so the 4-byte header and five entries make 44
  // bytes. The entry carrying 65534 is the one that names the extra account. Both attributes get
  // the same bytes.
  test::run_tool({"python3", "-c",
                  "import os, struct, sys\n"
                  "entry = lambda tag, perm, who: struct.pack('<HHI', tag, perm, who)\n"
                  "acl = struct.pack('<I', 2) + entry(1, 7, 0xffffffff) + entry(2, 5, 65534) + "
                  "entry(4, 5, 0xffffffff) + entry(0x10, 5, 0xffffffff) + entry(0x20, 5, 0xffffffff)\n"
                  "os.setxattr(sys.argv[1], 'system.posix_acl_access', acl)\n"
                  "os.setxattr(sys.argv[1], 'system.posix_acl_default', acl)\n",
                  folder.string()});
}

// print ends its line, so a folder without access lists gives "\n" and not an empty string; the
// tests compare with that.
std::string access_lists_of(const fs::path& folder) {
  return test::run_tool({"python3", "-c",
                         "import os, sys\n"
                         "print(' '.join(sorted(n for n in os.listxattr(sys.argv[1]) if 'acl' in n)))",
                         folder.string()});
}

// Reduces the opening to its outcome. The opened folder is not kept, so each call looks at the
// folder afresh.
Result<void> private_check(const fs::path& folder) {
  TRY(open_verified_staging_directory(folder));
  return {};
}

class PrivateFolders : public ::testing::Test {
protected:
  testing::ScratchFolder scratch;
  // Must stay below scratch: members are initialised in declaration order, and canonical needs the
  // scratch folder to exist. Resolving links here matters because the code under test refuses a
  // path that runs through one.
  fs::path base = fs::canonical(scratch.path());
};

TEST_F(PrivateFolders, AChainIsMadeTopMostFirstAndEveryFolderIsPrivate) {
  const fs::path target = base / "Local" / "Tessaline" / "Updates";
  std::vector<fs::path> made;
  // Notes the folder and then creates it as usual, so made holds exactly the levels the chain
  // decided to create, in order.
  const PrivateFolderStep recording = [&](const fs::path& folder) {
    made.push_back(folder);
    return platform::create_private_directory(folder);
  };
  ASSERT_EQ(verdict(create_private_directory_chain(target, recording)), "ok");
  // Order is part of the check: a parent has to exist before its child can be made.
  EXPECT_EQ(made, (std::vector<fs::path>{base / "Local", base / "Local" / "Tessaline", target}));
  for (const auto& folder : made) {
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;
    EXPECT_EQ(verdict(private_check(folder)), "ok") << folder;
  }
  // Made again, the whole chain exists and the folder is only protected.
  made.clear();
  // Widens the target to 0744, so the second call has something to put right although it creates
  // nothing.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(verdict(create_private_directory_chain(target, recording)), "ok");
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(mode_of(target), fs::perms::owner_all);
}

TEST_F(PrivateFolders, FoldersFoundOnTheWayAreProtectedInsteadOfFailing) {
  // One that existed before the look, open to everyone, below which the rest is made.
  fs::create_directories(base / "Local");
  fs::permissions(base / "Local", fs::perms::all);
  const fs::path target = base / "Local" / "Tessaline" / "Updates";
  // One that appears between the look and the creation of its level.
  const PrivateFolderStep racing = [&](const fs::path& folder) {
    // Creates the middle level with mode 0771 just before the normal creation runs, which
    // therefore meets an existing folder. The chain has to accept that and narrow it to 0700
    // instead of reporting the failure.
    if (folder == base / "Local" / "Tessaline") {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_exec);
    }
    return platform::create_private_directory(folder);
  };
  ASSERT_EQ(verdict(create_private_directory_chain(target, racing)), "ok");
  EXPECT_EQ(mode_of(base / "Local"), fs::perms::all); // an ancestor that existed is left alone
  EXPECT_EQ(mode_of(base / "Local" / "Tessaline"), fs::perms::owner_all);
  EXPECT_EQ(mode_of(target), fs::perms::owner_all);
}

TEST_F(PrivateFolders, ChainRefusals) {
  EXPECT_EQ(verdict(create_private_directory_chain("Local/Tessaline")), "private directory path must be absolute");
  // A relative path would resolve against the working folder, so this looks there for a level made
  // before the refusal.
  EXPECT_FALSE(fs::exists("Local"));
  fs::create_directories(base / "real" / "Local");
  fs::create_directory_symlink(base / "real", base / "link");
  // The link is in the middle of the path. The check below looks through the real folder to see
  // that nothing was created behind the link.
  EXPECT_EQ(verdict(create_private_directory_chain(base / "link" / "Local" / "Updates")),
            "reparse path is not allowed");
  EXPECT_FALSE(fs::exists(base / "real" / "Local" / "Updates"));
  // The last component is an ordinary folder here; a link among its parents is enough for a
  // refusal.
  EXPECT_EQ(verdict(protect_private_directory(base / "link" / "Local")), "reparse path is not allowed");
}

TEST_F(PrivateFolders, ProtectionLeavesTheOwnerAloneWithFullAccess) {
  const fs::path folder = base / "Updates";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  give_nobody_access(folder);
  // Makes sure the list was really stored. Without this, the later check that it is gone would
  // prove nothing.
  ASSERT_NE(access_lists_of(folder), "\n");
  // The same check refuses the folder before protection and passes it afterwards, so the change of
  // verdict comes from the protection.
  EXPECT_EQ(verdict(private_check(folder)), "unexpected staging trustees");

  ASSERT_EQ(verdict(protect_private_directory(folder)), "ok");
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
  // Both attributes must be gone. A default list left behind would not show in the mode bits, yet
  // new entries would still inherit it.
  EXPECT_EQ(access_lists_of(folder), "\n");
  EXPECT_EQ(verdict(private_check(folder)), "ok");
}

TEST_F(PrivateFolders, AnotherAccountsFolderIsNeverChanged) {
  if (!running_as_root())
    GTEST_SKIP() << "giving a folder to another account needs root";
  const fs::path folder = base / "Updates";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  test::run_tool({"chown", "65534:65534", folder.string()});
  // Root could change this folder's mode, so the refusal comes from comparing owners and not from
  // a denied system call.
  EXPECT_EQ(verdict(protect_private_directory(folder)), "cannot protect another account's directory");
  EXPECT_EQ(mode_of(folder), fs::perms::all);
  // An existing target goes through the same ownership rule when it is reached through the chain.
  EXPECT_EQ(verdict(create_private_directory_chain(folder)), "cannot protect another account's directory");
}

TEST_F(PrivateFolders, ACacheFolderIsAlwaysNew) {
  const fs::path cache = base / "cache-1";
  ASSERT_EQ(verdict(create_private_cache_directory(cache)), "ok");
  EXPECT_EQ(mode_of(cache), fs::perms::owner_all);
  // Unlike the chain, which accepts an existing target, the cache creation treats an existing
  // folder as an error.
  EXPECT_EQ(verdict(create_private_cache_directory(cache)), "File exists (os error 17)");
  EXPECT_EQ(verdict(create_private_download_cache(cache)),
            "cannot create private download cache: File exists (os error 17)");
  EXPECT_EQ(verdict(create_private_cache_directory("cache-2")), "private directory path must be absolute");
  // Only the last level is created; a missing parent is an error. Just the start of the message is
  // compared.
  EXPECT_EQ(verdict(create_private_cache_directory(base / "missing" / "cache-3")).starts_with("No such file"), true);
}

TEST_F(PrivateFolders, APinnedFolderMustBeAFolderItself) {
  const fs::path folder = base / "cache-1";
  fs::create_directory(folder);
  EXPECT_EQ(verdict(pin_directory(folder)), "ok");
  fs::create_directory_symlink(folder, base / "cache-link");
  // The link leads to the very folder that was pinned above, so the refusal is about the entry
  // named and not its target. A plain file gets the same message.
  EXPECT_EQ(verdict(pin_directory(base / "cache-link")), "download cache changed during open");
  testing::write_bytes(base / "cache-file", "x");
  EXPECT_EQ(verdict(pin_directory(base / "cache-file")), "download cache changed during open");
}

TEST_F(PrivateFolders, TheZoneMarkIsWrittenOnceWithExactlyItsBytes) {
  const fs::path file = base / "portable.zip";
  testing::write_bytes(file, "PK");
  ASSERT_EQ(verdict(write_zone_mark(file)), "ok");
  auto mark = platform::read_file_stream(file, "Zone.Identifier");
  ASSERT_TRUE(mark) << verdict(mark);
  EXPECT_EQ(*mark, std::string("[ZoneTransfer]\r\nZoneId=3\r\n"));
  // 14 characters of header, 8 of "ZoneId=3" and two line ends of 2 bytes each: 14 + 2 + 8 + 2 =
  // 26, with no terminator counted.
  EXPECT_EQ(mark->size(), 26u);
  // A second write fails on the existing mark instead of replacing it.
  EXPECT_EQ(verdict(write_zone_mark(file)), "File exists (os error 17)");
  // The mark goes with the file.
  fs::rename(file, base / "moved.zip");
  EXPECT_EQ(platform::read_file_stream(base / "moved.zip", "Zone.Identifier").value_or(""), *mark);
}

TEST_F(PrivateFolders, AnArmedGuardDeletesOnlyTheStagedNames) {
  const fs::path cache = base / "cache-1";
  {
    auto guard = create_private_download_cache(cache);
    ASSERT_TRUE(guard) << verdict(guard);
    // The guard's scope ends right after this loop, so its deletion has happened before the folder
    // is looked for. With every staged name removed the folder is empty and goes too.
    for (std::string_view name : staged_file_names)
      testing::write_bytes(cache / name, "x");
  }
  EXPECT_FALSE(fs::exists(cache));

  {
    auto guard = create_private_download_cache(cache);
    ASSERT_TRUE(guard) << verdict(guard);
    testing::write_bytes(cache / "portable.zip", "x");
    // Not a staged name, so the guard leaves it, and the folder that holds it stays as well.
    testing::write_bytes(cache / "notes.txt", "kept");
  }
  EXPECT_TRUE(fs::exists(cache / "notes.txt"));
  EXPECT_FALSE(fs::exists(cache / "portable.zip"));
  // The next creation fails on an existing folder, so the leftovers have to go first.
  fs::remove_all(cache);

  {
    auto guard = create_private_download_cache(cache);
    ASSERT_TRUE(guard) << verdict(guard);
    // A disarmed guard leaves even an empty folder in place.
    guard->disarm();
  }
  EXPECT_TRUE(fs::exists(cache));
}

} // namespace
} // namespace tessaline::update
