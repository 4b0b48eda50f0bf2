/*
 * Creates update jobs for an installation in a scratch folder and checks what ends up on disk, and
 * what is left there after each refusal. The installation and both releases come from the shared
 * base class, while random bytes and time are replaced by controlled sources. The checks follow
 * the order of creation: versions and installed files come first, then the job folder, the search
 * for the running receiver, the job record and finally the journal. The last test covers the size
 * limit of the job file without creating a job.
 */
#include "app/update/update_job_creation.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "tests/app/update/handoff_support.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;

// Accepts any result type with an error message, since results with different contents are
// compared here.
std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

class JobCreation : public ::testing::Test, protected test::InstalledUpdate {
protected:
  // The running version is fixed at 0.3.0, so from must be a release of that version unless the
  // test wants a refusal.
  Result<CreatedJob> create(const test::TestRelease& from, const test::TestRelease& to,
                            PackageKind kind = PackageKind::portable) {
    return create_update_job(install, kind, test::verified(from), test::verified(to),
                             {random, {clock, sleep}, "0.3.0"});
  }

  test::RecordingRandom random;
  test::VirtualWait wait;
  // The two references point into wait, which must stay declared before them because members are
  // initialised in that order.
  ManualClock& clock = wait.clock;
  files::Sleeper& sleep = wait.sleep;
};

TEST_F(JobCreation, TheJobRecordsTheConsentOfTheRunningReceiver) {
  // The receiver has to run before the job is created, and this object keeps it alive until the
  // test ends.
  auto receiver = start_receiver(install / "tessaline-app.exe");
  clock.set_unix_millis(1'767'000'123'456);
  auto created = create(current, candidate);
  ASSERT_TRUE(created) << verdict(created);
  // The first draw becomes the ID and the second the token: 16 bytes give 32 hex digits and 32
  // bytes give 64. The test source counts up from 1, hence 01, 02 and so on to 10 in hex.
  ASSERT_EQ(random.draws.size(), 2u);
  const std::string id = random.hex(0);
  const std::string token = random.hex(1);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(id, "0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(created->folder, fs::canonical(updates()) / id);
  EXPECT_EQ(fs::status(created->folder).permissions(), fs::perms::owner_all);

  const std::string job_text = testing::read_bytes(created->folder / "job.json");
  EXPECT_EQ(job_text.find_first_of(" \n"), std::string::npos) << job_text;
  // An independent parser that keeps the order of the keys shows the order in the file. The
  // newline at the end comes from print.
  EXPECT_EQ(test::run_tool({"python3", "-c",
                            "import json, sys\n"
                            "print(','.join(json.load(open(sys.argv[1]), object_pairs_hook=lambda p: dict(p)).keys()))",
                            (created->folder / "job.json").string()}),
            "schema,id,token,created_at,install_root,kind,source_version,receiver,candidate_digest,source_digest,"
            "reopen_settings\n");
  const Job& job = created->job;
  EXPECT_EQ(read_job_file(created->folder / "job.json").value(), job);
  EXPECT_EQ(job.schema, 1u);
  EXPECT_EQ(job.id, id);
  EXPECT_EQ(job.token, token);
  // Milliseconds are cut to whole seconds: 1,767,000,123,456 ms becomes 1,767,000,123 s.
  EXPECT_EQ(job.created_at, 1'767'000'123u);
  EXPECT_EQ(job.install_root, fs::canonical(install));
  EXPECT_EQ(job.kind, PackageKind::portable);
  EXPECT_EQ(job.source_version, "0.3.0");
  EXPECT_EQ(job.receiver.pid, static_cast<std::uint32_t>(receiver.id()));
  EXPECT_EQ(job.receiver.executable, fs::canonical(install / "tessaline-app.exe"));
  EXPECT_EQ(job.candidate_digest, test::sha_hex(candidate.manifest));
  EXPECT_EQ(job.source_digest, test::sha_hex(current.manifest));
  EXPECT_TRUE(job.reopen_settings);

  EXPECT_EQ(testing::read_bytes(created->folder / "journal.json"),
            R"({"schema":1,"job_id":")" + id + R"(","token":")" + token +
                R"(","phase":"prepared","mutated":false,"message":"Ready","installer_exit":null,)"
                R"("candidate_process":null})");
  EXPECT_TRUE(fs::is_regular_file(created->folder / ".journal.lock"));
  EXPECT_EQ(testing::read_bytes(created->folder / "updates-v1.json"), candidate.manifest);
  EXPECT_EQ(testing::read_bytes(created->folder / "updates-v1.sig"), candidate.signature);
  EXPECT_EQ(testing::read_bytes(created->folder / "current-v1.json"), current.manifest);
  EXPECT_EQ(testing::read_bytes(created->folder / "current-v1.sig"), current.signature);
  // What creation wrote must pass all the checks that a later opening of the job makes.
  EXPECT_EQ(verdict(open_update_job(id, token, test::test_receipt_trust())), "ok");
}

TEST_F(JobCreation, RefusalsBeforeAnyFolder) {
  auto receiver = start_receiver(install / "tessaline-app.exe");
  EXPECT_EQ(verdict(create(current, current)), "update is not newer than the running version");
  // A valid release, but its version 0.2.0 is not the running 0.3.0.
  const auto older = test::make_test_release("0.2.0", installed, current.setup, current.portable);
  EXPECT_EQ(verdict(create(older, candidate)), "current-version receipt does not match the installed version");
  testing::write_bytes(install / "README.txt", "changed\n");
  EXPECT_EQ(verdict(create(current, candidate)), "update file length mismatch");
  // This text gets past the length check that stopped the one before, so the digest has to catch
  // it.
  testing::write_bytes(install / "README.txt", "Tessaline 0.3.1\n");
  EXPECT_EQ(verdict(create(current, candidate)), "update file digest mismatch");
  // None of the refusals above may leave even the updates root behind.
  EXPECT_FALSE(fs::exists(updates()));
}

TEST_F(JobCreation, TheReceiverMustRunOnceFromTheInstallation) {
  EXPECT_EQ(verdict(create(current, candidate)), "start the installed Tessaline receiver before updating");
  ASSERT_EQ(job_folders().size(), 1u); // made before the receiver was looked for; it stays
  auto first = start_receiver(install / "tessaline-app.exe");
  // Two receivers are refused like none at all, because the job records exactly one process.
  auto second = start_receiver(install / "tessaline-app.exe");
  EXPECT_EQ(verdict(create(current, candidate)), "start the installed Tessaline receiver before updating");
  EXPECT_EQ(job_folders().size(), 2u);
}

TEST_F(JobCreation, AReceiverNamedInCapitalsConsents) {
  fs::rename(install / "tessaline-app.exe", install / "TESSALINE-APP.EXE");
  auto receiver = start_receiver(install / "TESSALINE-APP.EXE");
  // The receiver already runs under the name in capitals. The hard link adds the lower-case name
  // for the same file, so the installation has both spellings on a case-sensitive file system. The
  // job must record the spelling the process was started with.
  fs::create_hard_link(install / "TESSALINE-APP.EXE", install / "tessaline-app.exe");
  auto created = create(current, candidate);
  ASSERT_TRUE(created) << verdict(created);
  EXPECT_EQ(created->job.receiver.pid, static_cast<std::uint32_t>(receiver.id()));
  EXPECT_EQ(created->job.receiver.executable.filename(), "TESSALINE-APP.EXE");
}

TEST_F(JobCreation, AJobIdInUseOrAJournalAlreadyThereIsRefused) {
  auto receiver = start_receiver(install / "tessaline-app.exe");
  // The second job draws the same bytes, so its ID names a folder that already exists.
  random.repeat = true;
  ASSERT_EQ(verdict(create(current, candidate)), "ok");
  EXPECT_EQ(verdict(create(current, candidate)), "update job collision");

  test::RecordingRandom racing;
  // Another starting value gives this source a different ID, so it does not hit the folder made
  // above.
  racing.next = 100;
  racing.before_draw = [&](std::size_t draw) {
    if (draw == 1) // the job folder exists now; its journal appears before the first one is due
      testing::write_bytes(updates() / racing.hex(0) / "journal.json", "{}");
  };
  auto raced = create_update_job(install, PackageKind::portable, test::verified(current), test::verified(candidate),
                                 {racing, {clock, sleep}, "0.3.0"});
  EXPECT_EQ(verdict(raced), "job journal already exists");
  // The job record is written before the journal, so it is already there when the journal is
  // refused.
  EXPECT_TRUE(fs::exists(updates() / racing.hex(0) / "job.json"));
}

TEST(JobFile, ItsTextMayFillTheStateLimitExactly) {
  testing::ScratchFolder scratch;
  Job job{.schema = 1,
          .id = std::string(32, 'a'),
          .token = std::string(64, 'b'),
          .created_at = 1,
          .install_root = "/opt/Tessaline",
          .kind = PackageKind::installer,
          .source_version = "0.3.0",
          .receiver = {1, 2, "/opt/Tessaline/tessaline-app.exe"},
          .candidate_digest = std::string(64, 'c'),
          .source_digest = std::string(64, 'd'),
          .reopen_settings = true};
  const std::size_t base = write_job(job).value().size();
  // Replaces the 13 characters of "tessaline-app" with filler. The text without them has base - 13
  // bytes, and 131072 - base + 13 added to that makes exactly 131072.
  job.receiver.executable = "/opt/Tessaline/" + std::string(131072 - base + 13, 'x') + ".exe";
  ASSERT_EQ(write_job(job).value().size(), 131072u);
  EXPECT_EQ(verdict(write_job_file(scratch.path() / "job.json", job)), "ok");
  EXPECT_EQ(read_job_file(scratch.path() / "job.json").value(), job);
  // One more character makes 131073 bytes. The refusal must come before any file is created.
  job.receiver.executable += "e";
  EXPECT_EQ(verdict(write_job_file(scratch.path() / "big.json", job)), "update state exceeds limit");
  EXPECT_FALSE(fs::exists(scratch.path() / "big.json"));
  job.receiver.executable = "/opt/Tessaline/tessaline-app.exe";
  // The byte 0xff cannot occur in UTF-8, so the path has no valid JSON text.
  job.install_root = std::string("/opt/Tessa\xffline");
  EXPECT_EQ(verdict(write_job_file(scratch.path() / "bad.json", job)), "path contains invalid UTF-8 characters");
}

} // namespace
} // namespace tessaline::update
