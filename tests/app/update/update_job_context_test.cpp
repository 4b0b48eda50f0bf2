/*
 * Runs the steps that work on a staged update job against real folders: opening the job, checking
 * the helper, committing a successor's start, answering the shutdown question and sweeping old
 * files. The fixture writes signed receipts, a job record, a journal, an archive and a helper that
 * agree with each other. A test then spoils one of them and compares the resulting message.
 * Waiting runs on virtual time, while helpers are real processes, because their identity is
 * checked against the system.
 */
#include "app/update/update_job_context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/update/process_checks.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/child_process.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

// Turns success into "ok" and failure into its message, so one comparison covers both outcomes and
// a mismatch prints the reason.
template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

using test::sha_hex;
const std::string& job_id = test::staged_job_id;
const std::string& job_token = test::staged_job_token;

// The staged files of the fixture: the portable archive and the helper.
const std::string archive_bytes = "portable archive bytes";
const std::string& helper_bytes() { return test::cat_helper_bytes(); }

// Starts from the shared test manifest and enters the sizes and digests of the bytes this fixture
// stages: artifacts[1] gets those of the archive, files[2] of every artifact those of the helper.
// The entries are addressed by position, so reordering the shared manifest would put these values
// on the wrong files.
std::string manifest_for(const std::string& version, std::uint64_t release_seq) {
  auto manifest = test::manifest_json_for(version, release_seq);
  auto& portable = manifest["artifacts"][1];
  portable["size"] = archive_bytes.size();
  portable["sha256"] = sha_hex(archive_bytes);
  for (auto& artifact : manifest["artifacts"]) {
    artifact["files"][2]["size"] = helper_bytes().size();
    artifact["files"][2]["sha256"] = sha_hex(helper_bytes());
  }
  return manifest.dump();
}

const ReceiptTrust& trust() { return test::test_receipt_trust(); }

// A staged job under a private updates root: receipts for 1.2.3 (installed) and 1.2.4 (candidate).
class StagedJob : public ::testing::Test, protected test::StagedJobFolders {
protected:
  // The order matters: the folders must exist before anything is written, and both manifest texts
  // must be set before the receipts and the job are made from them. The journal starts as prepared
  // and not mutated.
  void SetUp() override {
    create_private_folders();
    source_bytes = manifest_for("1.2.3", 1000002000003ull);
    candidate_bytes = manifest_for("1.2.4", 1000002000004ull);
    write_receipt("current-v1", source_bytes);
    write_receipt("updates-v1", candidate_bytes);
    job = portable_job(source_bytes, candidate_bytes);
    write_job();
    ASSERT_TRUE(write_state_bytes(folder() / "journal.json", *write_journal(journal_in(JobPhase::prepared, false))));
    testing::write_bytes(folder() / "portable.zip", archive_bytes);
    write_helper();
  }

  Journal journal_in(JobPhase phase, bool mutated) const {
    return Journal{1, job_id, job_token, phase, mutated, "m", std::nullopt, std::nullopt};
  }
  // Writes the journal straight to disk without the check for legal moves, so a test can set up
  // combinations such as complete but not mutated.
  void set_journal(JobPhase phase, bool mutated, std::optional<std::uint32_t> exit = std::nullopt) {
    Journal journal = journal_in(phase, mutated);
    journal.installer_exit = exit;
    ASSERT_TRUE(write_state_bytes(folder() / "journal.json", *write_journal(journal)));
  }

  void write_job() { ASSERT_TRUE(write_state_bytes(folder() / "job.json", *write_job_record())); }
  // The fixture's own write_job() hides the free function of the same name, so the qualified call
  // is needed to reach the one that takes a Job.
  Result<std::string> write_job_record() { return update::write_job(job); }

  std::string source_bytes, candidate_bytes;
  // The job in memory. A change to it reaches the disk only through write_job().
  Job job;
};

TEST_F(StagedJob, OpensWhenEveryCheckPasses) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->job, job);
  EXPECT_EQ(context->candidate.manifest.version, "1.2.4");
  EXPECT_EQ(context->source.manifest_bytes, source_bytes);
  EXPECT_EQ(artifact_for_kind(context->candidate, PackageKind::portable).kind, PackageKind::portable);
  EXPECT_EQ(artifact_for_kind(context->candidate, PackageKind::installer).kind, PackageKind::installer);
}

TEST_F(StagedJob, RefusalsInTheirOrder) {
  // A 63-character token and an ID in capitals are refused for their form. A token of 64 f's is
  // well formed, so it gets as far as the comparison with the job record and fails there.
  EXPECT_EQ(verdict(open_update_job(job_id, std::string(63, 'e'), trust())), "invalid update job token");
  EXPECT_EQ(verdict(open_update_job(std::string(32, 'A'), job_token, trust())), "invalid update job ID");
  EXPECT_EQ(verdict(open_update_job(job_id, std::string(64, 'f'), trust())), "update job identity mismatch");

  struct Case {
    const char* name;
    std::function<void(Job&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"other schema", [](Job& j) { j.schema = 2; }, "update job identity mismatch"},
      {"source version", [](Job& j) { j.source_version = "1.2.2"; },
       "current-version receipt does not match the installed version"},
      {"candidate digest", [](Job& j) { j.candidate_digest = std::string(64, '0'); }, "job receipt mismatch"},
      {"relative root", [](Job& j) { j.install_root = "install"; }, "installation path must be absolute"},
  };
  const Job good = job;
  for (const auto& c : cases) {
    // Each case starts again from the good job, so its message comes from its own change and not
    // from an earlier one.
    job = good;
    c.change(job);
    write_job();
    EXPECT_EQ(verdict(open_update_job(job_id, job_token, trust())), c.expected) << c.name;
  }

  job = good;
  write_job();
  // The candidate receipt now carries 1.2.3, the same version as the installed one. An equal
  // version counts as not newer.
  write_receipt("updates-v1", source_bytes);
  EXPECT_EQ(verdict(open_update_job(job_id, job_token, trust())), "update is not newer than the running version");
}

TEST_F(StagedJob, ReceiptLimits) {
  // A file of exactly the limit still reads, while one byte more in the signature is refused. The
  // limits are therefore inclusive.
  testing::write_bytes(folder() / "big.json", std::string(max_manifest_size, ' '));
  EXPECT_EQ(read_limited_file(folder() / "big.json", max_manifest_size)->size(), max_manifest_size);
  testing::write_bytes(folder() / "updates-v1.sig", std::string(max_signature_size + 1, 'A'));
  EXPECT_EQ(verdict(read_receipt(folder(), "updates-v1", trust())), "update metadata exceeds limit");
}

TEST_F(StagedJob, PendingMarkerBelongsToTheJob) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  const auto marker = install() / ".tessaline-update.pending.json";
  EXPECT_NE(verdict(check_pending_marker(*context)), "ok"); // missing
  // The job ID matches and just the token differs, which is enough to make the marker foreign.
  // Removal must then fail and leave the file for its owner.
  ASSERT_TRUE(write_state_bytes(marker, *write_pending_marker({1, job_id, std::string(64, '1')})));
  EXPECT_EQ(verdict(remove_pending_marker(*context)), "pending installation belongs to another job");
  EXPECT_TRUE(std::filesystem::exists(marker));
  ASSERT_TRUE(write_state_bytes(marker, *write_pending_marker({1, job_id, job_token})));
  EXPECT_EQ(verdict(check_pending_marker(*context)), "ok");
  EXPECT_EQ(verdict(remove_pending_marker(*context)), "ok");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StagedJob, InstallGateIsHeldByOneOpen) {
  auto gate = acquire_install_gate(install());
  ASSERT_TRUE(gate) << gate.error().message;
  auto second = acquire_install_gate(install());
  ASSERT_FALSE(second);
  // Only the start is compared, because the text after the colon is a detail that the test does
  // not fix.
  EXPECT_TRUE(second.error().message.starts_with("another updater owns this installation: ")) << verdict(second);
  // Resetting the first gate releases it. The failed second attempt must not have kept anything
  // that blocks the next one.
  gate->reset();
  EXPECT_TRUE(acquire_install_gate(install()));

  // The link is made under a temporary name and moved to the lock file's name, after the lock file
  // left by the earlier opens is removed. The gate must refuse a link there instead of following
  // it.
  std::filesystem::create_symlink(scratch.path() / "elsewhere", install() / ".tessaline-update.lock.tmp");
  std::filesystem::remove(install() / ".tessaline-update.lock");
  std::filesystem::rename(install() / ".tessaline-update.lock.tmp", install() / ".tessaline-update.lock");
  EXPECT_EQ(verdict(acquire_install_gate(install())), "update gate is a reparse point");
}

using test::RunningHelper;

TEST_F(StagedJob, HelperReceiptFollowsTheLiveHelper) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  // Starts a live helper from the job folder; its process ID, creation time and program are what
  // the ACK has to match.
  RunningHelper helper(folder());
  const auto ack_path = folder() / "helper-ready.json";
  ASSERT_TRUE(write_state_bytes(ack_path, *write_ack(helper.ack())));
  auto checked = check_helper_receipt(*context);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(*checked, helper.identity());

  struct Case {
    const char* name;
    std::function<void(Ack&)> change;
    std::string expected;
  };
  // Each case changes one field of a good ACK. The helper belongs to the installed release, so
  // naming the candidate version 1.2.4 is a mismatch although that version is part of the job.
  const std::vector<Case> cases = {
      {"other role", [](Ack& a) { a.role = "ui-saved"; }, "ACK identity mismatch"},
      {"other token", [](Ack& a) { a.token = std::string(64, '0'); }, "ACK identity mismatch"},
      {"candidate version", [](Ack& a) { a.version = "1.2.4"; }, "ACK process/version mismatch"},
      {"other digest", [](Ack& a) { a.executable_sha256 = std::string(64, '0'); }, "ACK executable hash mismatch"},
      {"other program", [&](Ack& a) { a.process.executable = install() / "tessaline-updater.exe"; },
       "helper path mismatch"},
  };
  for (const auto& c : cases) {
    Ack ack = helper.ack();
    c.change(ack);
    ASSERT_TRUE(write_state_bytes(ack_path, *write_ack(ack)));
    EXPECT_EQ(verdict(check_helper_receipt(*context)), c.expected) << c.name;
  }
  // The expected digest is looked up in the receipt by file name. A name the receipt does not list
  // gives nothing to compare with and is an error of its own.
  Ack other = helper.ack();
  EXPECT_EQ(verdict(verify_ack(other, *context, "helper", other.process, context->source, "missing.exe")),
            "ACK executable missing from receipt");

  // The last case left a bad ACK on disk. The good one must be back before the helper ends, so
  // that the failure below comes from the missing process alone.
  ASSERT_TRUE(write_state_bytes(ack_path, *write_ack(helper.ack())));
  helper.end();
  auto gone = check_helper_receipt(*context);
  ASSERT_FALSE(gone);
  // Both ways of checking must report the same failure, so the message is compared with the other
  // call's and not spelled out.
  EXPECT_EQ(verdict(verify_live_ack(helper.ack(), *context, "helper", helper.identity(), context->source,
                                    "tessaline-updater.exe")),
            verdict(gone));
  // A process that is gone, or a new one under its ID, never counts as the helper.
  Ack replaced = helper.ack();
  // This process ID is alive, since it is the test's own, but the creation time and program still
  // describe the helper. The ACK and the expected identity carry the same change and so agree with
  // each other, which leaves the look at the live process to refuse them.
  replaced.process.pid = static_cast<std::uint32_t>(::getpid());
  EXPECT_EQ(verdict(verify_live_ack(replaced, *context, "helper", replaced.process, context->source,
                                    "tessaline-updater.exe")),
            "ACK process has exited or been replaced");
}

TEST_F(StagedJob, AcknowledgementDestinations) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  // The name of a UI acknowledgement contains the process ID of its writer. The ID plus one, used
  // below, has the same form but belongs to someone else and is refused.
  const std::string own_ui = fmt::format("ui-{}.json", ::getpid());
  for (const std::string& name :
       std::vector<std::string>{"helper-ready.json", "started.json", "receiver-released.json", own_ui})
    EXPECT_EQ(verdict(write_update_ack(*context, name, "ui-saved", "1.2.3")), "ok") << name;
  for (const std::string& name :
       std::vector<std::string>{fmt::format("ui-{}.json", ::getpid() + 1), "job.json", "../started.json"})
    EXPECT_EQ(verdict(write_update_ack(*context, name, "ui-saved", "1.2.3")), "invalid ACK destination") << name;
  auto written = read_ack_file(folder() / own_ui);
  ASSERT_TRUE(written) << written.error().message;
  // The caller passes only a name, a role and a version. The process identity and the digest of
  // the program are filled in from the running process, here the test binary.
  EXPECT_EQ(written->process, *process_identity_by_pid(static_cast<std::uint32_t>(::getpid())));
  EXPECT_EQ(written->executable_sha256, sha_hex(testing::read_bytes(written->process.executable)));
}

using VirtualTime = test::VirtualWait;

TEST_F(StagedJob, SuccessorCommitWaitsFortyFiveSeconds) {
  auto context = open_update_job(job_id, job_token, trust());
  ASSERT_TRUE(context) << context.error().message;
  RunningHelper helper(folder());
  // The helper's ACK and the pending marker are both valid, so the journal phase and the abort
  // file decide the outcomes below.
  ASSERT_TRUE(write_state_bytes(folder() / "helper-ready.json", *write_ack(helper.ack())));
  ASSERT_TRUE(
      write_state_bytes(install() / ".tessaline-update.pending.json", *write_pending_marker({1, job_id, job_token})));
  VirtualTime time;
  set_journal(JobPhase::restarting, true);
  EXPECT_EQ(verdict(commit_successor_startup(*context, "1.2.4", time.timing())), "helper did not commit startup");
  EXPECT_EQ(time.sleeps, 451); // polls at 0, 0.1, ..., 45.1 s: the one past 45 s gives up
  // The receiver-ready acknowledgement is on disk even though the commit timed out: the successor
  // announces itself without waiting for the helper's answer.
  auto started = read_ack_file(folder() / "started.json");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->role, "receiver-ready");

  set_journal(JobPhase::complete, true);
  EXPECT_EQ(verdict(commit_successor_startup(*context, "1.2.4", time.timing())), "ok");
  // A phase that is neither a restart nor complete is a refusal with its own message, not the
  // timeout seen above.
  set_journal(JobPhase::applying, true);
  EXPECT_EQ(verdict(commit_successor_startup(*context, "1.2.4", time.timing())), "startup was not committed");
  set_journal(JobPhase::restarting_source, true);
  // An empty file is enough: its presence tells the successor to exit.
  testing::write_bytes(folder() / "abort-successor.json", "");
  EXPECT_EQ(verdict(commit_successor_startup(*context, "1.2.4", time.timing())),
            "helper requested this successor to exit");
}

TEST_F(StagedJob, ShutdownQuestion) {
  VirtualTime time;
  time.clock.set_unix_millis(1'700'000'100'000);
  // The outer result is a success and holds an empty optional: without a marker the answer is "no
  // shutdown asked", not an error. Dereferencing takes the optional out, and EXPECT_FALSE tests
  // whether it is empty.
  EXPECT_FALSE(*check_update_shutdown(install(), trust(), time.timing())); // no marker
  ASSERT_TRUE(
      write_state_bytes(install() / ".tessaline-update.pending.json", *write_pending_marker({1, job_id, job_token})));
  RunningHelper helper(folder());
  ASSERT_TRUE(write_state_bytes(folder() / "helper-ready.json", *write_ack(helper.ack())));
  // With a marker, a live helper and a closing journal the answer holds the opened job context.
  set_journal(JobPhase::closing, false);
  auto asked = check_update_shutdown(install(), trust(), time.timing());
  ASSERT_TRUE(asked) << asked.error().message;
  ASSERT_TRUE(asked->has_value());
  EXPECT_EQ((*asked)->job, job);
  // Moves the clock on by 501 seconds, past the end of the consent, while the journal still says
  // closing.
  time.clock.set_unix_millis(1'700'000'601'000);
  EXPECT_EQ(verdict(check_update_shutdown(install(), trust(), time.timing())),
            "update consent expired or is in the future");
  // The clock is still past the end of the consent, yet this is a plain "no" and not the expiry
  // error: the consent's age matters only in a phase that asks for the shutdown.
  set_journal(JobPhase::prepared, false);
  EXPECT_FALSE(*check_update_shutdown(install(), trust(), time.timing()));
}

TEST_F(StagedJob, ShutdownQuestionLoadsTheTrustOnlyForAMarker) {
  VirtualTime time;
  time.clock.set_unix_millis(1'700'000'100'000);
  int loads = 0;
  // Counts its calls, to show that the trust is loaded once for a marker and not at all without
  // one.
  const auto load = [&]() -> Result<ReceiptTrust> {
    ++loads;
    return trust();
  };
  EXPECT_FALSE(*check_update_shutdown(install(), load, time.timing())); // no marker
  EXPECT_EQ(loads, 0);
  ASSERT_TRUE(
      write_state_bytes(install() / ".tessaline-update.pending.json", *write_pending_marker({1, job_id, job_token})));
  RunningHelper helper(folder());
  ASSERT_TRUE(write_state_bytes(folder() / "helper-ready.json", *write_ack(helper.ack())));
  set_journal(JobPhase::closing, false);
  auto asked = check_update_shutdown(install(), load, time.timing());
  ASSERT_TRUE(asked) << asked.error().message;
  ASSERT_TRUE(asked->has_value());
  EXPECT_EQ(loads, 1);
  // The marker is still there, so the loader is called, and its error must come back unchanged.
  const auto failing = []() -> Result<ReceiptTrust> { return fail("invalid update root: not a point"); };
  EXPECT_EQ(verdict(check_update_shutdown(install(), failing, time.timing())), "invalid update root: not a point");
}

TEST_F(StagedJob, SweepDeletesOnlyWhatItRecognises) {
  // A download cache has its own folder beside the job folders, named "cache-" and 32 characters.
  // The mode is set explicitly because create_directories leaves it to the umask.
  const auto cache = root() / ("cache-" + std::string(32, '5'));
  std::filesystem::create_directories(cache);
  std::filesystem::permissions(cache, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  testing::write_bytes(cache / "setup.partial", "half");
  testing::write_bytes(cache / "portable.partial", "half");
  testing::write_bytes(cache / "keep.txt", "kept");
  testing::write_bytes(root() / "unrelated", "kept");
  testing::write_bytes(folder() / ".journal.lock", "");

  std::vector<std::string> skipped;
  // Clears the list before each run, so skipped holds only what the latest sweep reported. Entries
  // the sweep cannot accept go to the callback, while the sweep itself still returns "ok".
  auto sweep = [&] {
    skipped.clear();
    return verdict(
        sweep_update_staging(root(), install(), trust(), [&](const Error& e) { skipped.push_back(e.message); }));
  };
  const auto artifact = folder() / "portable.zip";
  const auto staged_helper = folder() / "tessaline-updater.exe";

  struct Case {
    const char* name;
    JobPhase phase;
    bool mutated;
    std::optional<std::uint32_t> exit;
  };
  // Four journals that must keep the staged files: a job still under way, two where the phase and
  // the mutated flag do not fit together, and one whose installer exit code 3010 means that a
  // restart of Windows is still due. None of them is reported as skipped.
  for (const Case& c : std::vector<Case>{{"unfinished", JobPhase::applying, true, std::nullopt},
                                         {"cancelled mutated", JobPhase::cancelled, true, std::nullopt},
                                         {"complete unmutated", JobPhase::complete, false, std::nullopt},
                                         {"restart of Windows", JobPhase::complete, true, 3010u}}) {
    set_journal(c.phase, c.mutated, c.exit);
    EXPECT_EQ(sweep(), "ok") << c.name;
    EXPECT_TRUE(skipped.empty()) << c.name;
    EXPECT_TRUE(std::filesystem::exists(artifact)) << c.name;
  }
  // The partial downloads went in the same runs, since they do not depend on the job's journal. A
  // file with an unknown name stays.
  EXPECT_FALSE(std::filesystem::exists(cache / "setup.partial"));
  EXPECT_FALSE(std::filesystem::exists(cache / "portable.partial"));
  EXPECT_TRUE(std::filesystem::exists(cache / "keep.txt"));

  // From here on the journal permits deletion, so the next steps each show one other reason to
  // keep the files.
  set_journal(JobPhase::complete, true);
  {
    // While someone holds the journal lock the job is left as it is. The block ends before the
    // next step so that the lock is released.
    auto held = platform::try_open_exclusive(folder() / ".journal.lock");
    ASSERT_TRUE(held && held->lock);
    EXPECT_EQ(sweep(), "ok");
    EXPECT_TRUE(std::filesystem::exists(artifact));
  }
  // A pending marker for this job keeps the files although the journal says complete.
  ASSERT_TRUE(
      write_state_bytes(install() / ".tessaline-update.pending.json", *write_pending_marker({1, job_id, job_token})));
  EXPECT_EQ(sweep(), "ok");
  EXPECT_TRUE(std::filesystem::exists(artifact));
  std::filesystem::remove(install() / ".tessaline-update.pending.json");

  // The new text has 22 characters, as many as the staged one, so the length still fits and only
  // the digest gives it away. The helper stays too, although its own bytes are unchanged: one
  // unknown file keeps the whole set.
  testing::write_bytes(artifact, "changed archive bytes!");
  EXPECT_EQ(sweep(), "ok");
  EXPECT_EQ(skipped, std::vector<std::string>{"unrecognized staged bytes"});
  EXPECT_TRUE(std::filesystem::exists(artifact));
  EXPECT_TRUE(std::filesystem::exists(staged_helper));

  testing::write_bytes(artifact, archive_bytes);
  EXPECT_EQ(sweep(), "ok");
  EXPECT_TRUE(skipped.empty());
  EXPECT_FALSE(std::filesystem::exists(artifact));
  EXPECT_FALSE(std::filesystem::exists(staged_helper));
  // Only the archive and the helper are deleted. The records and receipts remain, and the next
  // sweep must accept a folder that holds nothing else.
  for (const char* kept : {"job.json", "journal.json", "updates-v1.json", "current-v1.sig"})
    EXPECT_TRUE(std::filesystem::exists(folder() / kept)) << kept;
  EXPECT_EQ(sweep(), "ok"); // only the records remain: nothing to say
  EXPECT_TRUE(skipped.empty());

  // A folder under the name of a partial download is reported and not deleted, and the sweep still
  // succeeds.
  std::filesystem::create_directory(cache / "rollback-setup.partial");
  EXPECT_EQ(sweep(), "ok");
  EXPECT_EQ(skipped, std::vector<std::string>{"invalid staged file"});
}

} // namespace
} // namespace tessaline::update
