/*
 * Feeds generated ZIP files to extract_portable_archive and checks what ends up in the candidate
 * folder. Each test names an archive case; the fixture has a Python script build it, opens it and
 * unpacks it against the declared list of files. Good archives must give exactly the 0.4.0 files
 * with private permissions, and bad ones a specific message with the installation unchanged. A
 * refused run may leave its candidate folder behind, so tests that extract repeatedly delete it in
 * between.
 */
#include "app/updater/portable_archive.hpp"

#include <gtest/gtest.h>

#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

// Archives made by tests/support/fixtures/updater/make_archive.py from the 0.4.0 files, unpacked into a private
// "candidate" folder of a job folder.
class PortableArchive : public ::testing::Test {
protected:
  // Takes the declaration separately from the archive, so a test can make the two disagree. The
  // opened file is moved into the extraction, which owns it from then on.
  Result<void> extract(const std::string& archive_case, const update::Artifact& declared) {
    const fs::path archive = scratch.path() / (archive_case + ".zip");
    update::test::run_tool({"python3", std::string(TESSALINE_FIXTURES_DIR) + "/updater/make_archive.py",
                            archive.string(), installation.candidate_folder.string(), archive_case});
    auto opened = update::open_update_file(archive);
    if (!opened)
      return std::unexpected(opened.error());
    return extract_portable_archive(std::move(*opened), declared, destination());
  }
  Result<void> extract(const std::string& archive_case) { return extract(archive_case, artifact); }
  // The fixture does not create this folder. The extraction has to make it, along with its parent
  // after a test has deleted the whole job folder.
  fs::path destination() const { return scratch.path() / "job" / "candidate"; }
  std::map<std::string, std::string> unpacked() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(destination()))
      found[entry.path().filename().string()] = testing::read_bytes(entry.path());
    return found;
  }
  // The scratch folder's top level after a run: the installation, the job, the archives and the test's own folders.
  std::set<std::string> job_folder_entries() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(scratch.path() / "job"))
      found.insert(entry.path().filename().string());
    return found;
  }

  // Small programs keep the archives small; nothing here runs them.
  testing::ScratchFolder scratch;
  // Member order matters here: the installation needs the scratch path, and the artifact below is
  // taken from the installation's release.
  testing::TestInstallation installation{scratch.path(),
                                         testing::version_files("0.3.0", testing::programs_from("program", "0.3.0")),
                                         testing::version_files("0.4.0", testing::programs_from("program", "0.4.0"))};
  update::Artifact artifact =
      update::artifact_for_kind(verified(installation.candidate), update::PackageKind::portable);
};

TEST_F(PortableArchive, AValidArchiveUnpacksTheFiveVerifiedFilesPrivately) {
  // Two packings of the same files, which must unpack to identical bytes.
  for (const std::string archive_case : {"valid", "stored"}) {
    SCOPED_TRACE(archive_case);
    // Files left by the previous round would stop the next one, since extraction does not
    // overwrite.
    fs::remove_all(destination());
    ASSERT_EQ(verdict(extract(archive_case)), "ok");
    EXPECT_EQ(unpacked(), installation.candidate_files);
    // Owner access only: 0700 for the folder and the .exe files, 0600 for the rest. The mask with
    // perms::all limits the comparison to the nine ordinary permission bits.
    EXPECT_EQ(fs::status(destination()).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& [name, bytes] : installation.candidate_files)
      EXPECT_EQ(fs::status(destination() / name).permissions() & fs::perms::all,
                name.ends_with(".exe") ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write))
          << name;
  }
}

TEST_F(PortableArchive, HostileArchivesAreRefusedInTheirOrder) {
  struct Case {
    std::string archive;
    std::string message;
  };
  // The exact message shows which check refused the archive, so a case caught by a different check
  // fails the test as well.
  const std::vector<Case> cases = {
      {"sixth-entry", "unexpected ZIP entry count"},
      {"letter-case", "untrusted ZIP path"},
      {"subfolder", "untrusted ZIP path"},
      {"duplicate", "duplicate ZIP path"},
      {"symlink", "unsupported ZIP entry type"},
      {"bzip2", "unsupported ZIP compression"},
      {"lzma", "unsupported ZIP compression"},
      {"deflate64", "unsupported ZIP compression"},
      {"longer-readme", "ZIP expanded length mismatch"},
      {"expands-past-size", "ZIP expansion exceeds declared size"},
      {"flipped-stored-bit", "CRC error"},
      {"encrypted", "No password provided"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.archive);
    // Removes the parent too, so that the listing below holds nothing but what this run created.
    fs::remove_all(scratch.path() / "job");
    EXPECT_EQ(verdict(extract(test.archive)), test.message);
    // Nothing but the candidate folder was written, and the installation is as it was.
    EXPECT_EQ(job_folder_entries(), std::set<std::string>{"candidate"});
    for (const auto& [name, bytes] : installation.current_files)
      EXPECT_EQ(testing::read_bytes(installation.install / name), bytes) << name;
  }
  // The stream that goes on past its size was read exactly one byte beyond it.
  fs::remove_all(scratch.path() / "job");
  ASSERT_EQ(verdict(extract("expands-past-size")), "ZIP expansion exceeds declared size");
  // One byte too many is enough to prove the overrun, so the rest is never expanded. With a
  // declared size of N, the partial file left on disk has N + 1 bytes.
  EXPECT_EQ(fs::file_size(destination() / "README.txt"), installation.candidate_files["README.txt"].size() + 1);
}

TEST_F(PortableArchive, AnUndeclaredFileIsRefused) {
  // Changes a copy and leaves the archive valid, so the missing declaration is the only thing that
  // can be refused.
  auto without_readme = artifact;
  std::erase_if(without_readme.files, [](const update::PayloadFile& file) { return file.path == "README.txt"; });
  EXPECT_EQ(verdict(extract("valid", without_readme)), "ZIP file is not declared");
}

TEST_F(PortableArchive, ASecondExtractionFailsAtTheFirstFileThere) {
  ASSERT_EQ(verdict(extract("valid")), "ok");
  // Frees the name of the first entry only, so the second run gets past it before it meets an
  // existing file.
  fs::remove(destination() / "tessaline-app.exe");
  const auto second = extract("valid");
  // Must be fatal, because reading error() from a successful result is undefined behaviour.
  ASSERT_FALSE(second);
  // Looks for one word only, since the rest of the message is not fixed by this test.
  EXPECT_NE(second.error().message.find("exists"), std::string::npos) << second.error().message;
  // The first entry was written again; the second, already there, stopped it.
  EXPECT_TRUE(fs::exists(destination() / "tessaline-app.exe"));
}

} // namespace
} // namespace tessaline::updater::test
