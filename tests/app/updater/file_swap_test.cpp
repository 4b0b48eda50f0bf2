/*
 * Runs replace_installation_files on an install folder holding the 0.3.0 files and a source folder
 * holding the 0.4.0 files, then compares names and bytes on disk. The list of files to swap comes
 * from a test release built from the 0.4.0 bytes, so lengths and digests agree until a test spoils
 * them. A hook installed with platform::set_move_fault sees the moves; here it records them or
 * edits a file between two of them. A failed swap is not rolled back, so the tests also pin down
 * which files are already new at that point.
 */
#include "app/updater/file_swap.hpp"

#include <gtest/gtest.h>

#include "platform/file_replace.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

// Thirty-two lowercase hexadecimal digits, the form a swap accepts; the malformed IDs are
// variations of it.
const std::string transaction = "0123456789abcdef0123456789abcdef";

class FileSwap : public ::testing::Test {
protected:
  void SetUp() override {
    testing::put_files(install, current_files);
    testing::put_files(source, candidate_files);
    const auto release = testing::make_test_release("0.4.0", candidate_files, "setup", "portable");
    listed_files = update::artifact_for_kind(verified(release), update::PackageKind::portable).files;
  }
  // The hooks capture locals of the test body by reference, so one left installed would reach into
  // a dead stack frame during the next test's moves.
  void TearDown() override { platform::set_move_fault(nullptr); }

  const std::vector<update::PayloadFile>& entries() const { return listed_files; }
  // Takes in every entry of the folder, not just the listed files, so a forgotten temporary file
  // shows up as an extra key and breaks the comparison.
  std::map<std::string, std::string> installed() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(install))
      found[entry.path().filename().string()] = testing::read_bytes(entry.path());
    return found;
  }

  testing::ScratchFolder scratch;
  fs::path install = scratch.path() / "Tessaline";
  fs::path source = scratch.path() / "candidate";
  std::map<std::string, std::string> current_files = probe_version_files("0.3.0");
  std::map<std::string, std::string> candidate_files = probe_version_files("0.4.0");
  std::vector<update::PayloadFile> listed_files;
};

TEST_F(FileSwap, MalformedTransactionsTouchNothing) {
  // One defect per case: uppercase digits, 31 characters, 33 characters, and 32 characters ending
  // in g, which is no hexadecimal digit.
  for (const std::string& id : {std::string("0123456789ABCDEF0123456789ABCDEF"), transaction.substr(1),
                                transaction + "0", std::string("0123456789abcdef0123456789abcdeg")}) {
    EXPECT_EQ(verdict(replace_installation_files(source, install, entries(), id)), "invalid transaction ID") << id;
    EXPECT_EQ(installed(), current_files) << id;
  }
}

TEST_F(FileSwap, TheReceiverIsMovedLastAndEveryFileEndsUpNew) {
  std::vector<std::string> moved;
  platform::set_move_fault([&](const fs::path& from, const fs::path& to) -> std::optional<platform::FileFailure> {
    // Each move has to start at the temporary path derived from the transaction and the target's
    // file name. Returning nullopt reports no failure, so the move goes ahead.
    EXPECT_EQ(from, swap_temporary_path(install, transaction, to.filename().string()));
    moved.push_back(to.filename().string());
    return std::nullopt;
  });
  // An earlier attempt's leftover goes first.
  testing::write_bytes(swap_temporary_path(install, transaction, "README.txt"), "half a file");
  auto listed = entries();
  // The receiver first in the list still goes last; the others keep their order.
  std::stable_partition(listed.begin(), listed.end(),
                        [](const update::PayloadFile& file) { return file.path == "tessaline-app.exe"; });
  ASSERT_EQ(verdict(replace_installation_files(source, install, listed, transaction)), "ok");
  std::vector<std::string> expected;
  for (const auto& file : listed)
    if (file.path != "tessaline-app.exe")
      expected.push_back(file.path);
  expected.push_back("tessaline-app.exe");
  EXPECT_EQ(moved, expected);
  EXPECT_EQ(installed(), candidate_files); // no temporary file left either
}

TEST_F(FileSwap, ALinkAtATemporaryPathIsRefused) {
  const auto temporary = swap_temporary_path(install, transaction, "README.txt");
  // The link dangles, since its target does not exist. Writing through it would create that
  // target, which the check for "elsewhere" below would notice.
  fs::create_symlink(scratch.path() / "elsewhere", temporary);
  EXPECT_EQ(verdict(replace_installation_files(source, install, entries(), transaction)),
            "temporary path is a reparse point");
  EXPECT_FALSE(fs::exists(scratch.path() / "elsewhere"));
  EXPECT_EQ(testing::read_bytes(install / "README.txt"), current_files["README.txt"]);
}

TEST_F(FileSwap, AFileChangedAfterItsMoveFailsTheFinalCheckAndTheMovesStay) {
  // The receiver moves last, so README.txt is already in place when the hook rewrites it. Equal
  // length gets it past a length comparison and leaves the digest to catch the change.
  platform::set_move_fault([&](const fs::path&, const fs::path& to) -> std::optional<platform::FileFailure> {
    if (to.filename() == "tessaline-app.exe")
      testing::write_bytes(install / "README.txt", "Tessaline 0.4.1\n"); // same length, other bytes
    return std::nullopt;
  });
  EXPECT_EQ(verdict(replace_installation_files(source, install, entries(), transaction)),
            "update file digest mismatch");
  EXPECT_EQ(testing::read_bytes(install / "tessaline-app.exe"), candidate_files["tessaline-app.exe"]);
  EXPECT_EQ(testing::read_bytes(install / "tessaline-settings.exe"), candidate_files["tessaline-settings.exe"]);
}

TEST_F(FileSwap, ABadSourceStopsTheSwapWithEarlierFilesInPlace) {
  testing::write_bytes(source / "tessaline-settings.exe", "short");
  // Only failure is required here; what matters is how far the swap got.
  EXPECT_FALSE(replace_installation_files(source, install, entries(), transaction));
  // Files before it in the order are new, the receiver is still the old one.
  EXPECT_EQ(testing::read_bytes(install / "README.txt"), candidate_files["README.txt"]);
  EXPECT_EQ(testing::read_bytes(install / "tessaline-app.exe"), current_files["tessaline-app.exe"]);
  EXPECT_EQ(testing::read_bytes(install / "tessaline-settings.exe"), current_files["tessaline-settings.exe"]);
}

} // namespace
} // namespace tessaline::updater::test
