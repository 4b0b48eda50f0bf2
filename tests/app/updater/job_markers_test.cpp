/*
 * Covers the small JSON files through which a job marks an installation as pending, acknowledges a
 * helper and asks a successor to abort, together with the process checks around them. The fixture
 * starts a real receiver process and creates a job for the installation, while time runs on a
 * manual clock that sleeping advances. Tests that finish or abort a job first walk its journal
 * through closing, applying and, where needed, restarting. The last group turns timeouts into
 * milliseconds and waits for a real child process.
 */
#include "app/updater/job_markers.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/update_state_files.hpp"
#include "app/updater/updater_errors.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

using namespace std::chrono_literals;

class JobMarkers : public ::testing::Test {
protected:
  void SetUp() override {
    receiver = installation.start("tessaline-app.exe", {"receiver", "release-ack"});
    context.emplace(installation.create_job(clock));
  }
  update::JournalTiming timing() { return {clock, sleep}; }
  // A failed ASSERT leaves only this helper, not the calling test, which then carries on with the
  // journal in its old phase.
  void move_to(update::JobPhase phase, bool mutated = true) {
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, phase, "test", mutated, timing()));
  }

  ManualClock clock{1'700'000'000'000};
  // Moves the clock instead of blocking, so retry delays cost no real time.
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) { clock.advance(delay); };
  UpdaterInstallation installation;
  update::ProcessIdentity receiver;
  std::optional<update::UpdateJobContext> context;
};

TEST_F(JobMarkers, PendingMarkerIsOneCompactLineReplacedWhole) {
  ASSERT_TRUE(write_pending_marker(*context));
  const auto marker = installation.install / ".tessaline-update.pending.json";
  // Compared byte for byte: fixed key order, no spaces and no newline at the end.
  EXPECT_EQ(testing::read_bytes(marker),
            "{\"schema\":1,\"job_id\":\"" + context->job.id + "\",\"token\":\"" + context->job.token + "\"}");
  EXPECT_TRUE(update::check_pending_marker(*context));

  // A marker that does not fit is refused and the file stays as it was.
  const update::PendingMarker huge{1, context->job.id, std::string(131072, 't')};
  EXPECT_EQ(verdict(write_job_marker(marker, huge)), "update state exceeds limit");
  EXPECT_TRUE(update::check_pending_marker(*context));
  // Strings are escaped as JSON wants them.
  const auto other = installation.scratch.path() / "abort-successor.json";
  // The inputs are a"b and c\d. The quote and the backslash each gain one backslash in the file.
  ASSERT_TRUE(write_job_marker(other, {1, "a\"b", "c\\d"}));
  EXPECT_EQ(testing::read_bytes(other), R"({"schema":1,"job_id":"a\"b","token":"c\\d"})");
}

TEST_F(JobMarkers, FinishingCompletesTheJournalAndDeletesOnlyTheJobsOwnMarker) {
  move_to(update::JobPhase::closing, false);
  move_to(update::JobPhase::applying);
  move_to(update::JobPhase::restarting);
  const auto marker = installation.install / ".tessaline-update.pending.json";
  // A marker of the usual shape with another ID and token, so it is refused for its owner and not
  // for its format.
  ASSERT_TRUE(write_job_marker(marker, {1, std::string(32, 'f'), std::string(64, 'f')}));
  EXPECT_EQ(verdict(finish_update_job(*context, update::JobPhase::complete, timing())),
            "pending installation belongs to another job");
  auto journal = update::read_journal(context->folder, context->job).value();
  // The journal is completed before the marker is examined. An error from finish_update_job
  // therefore does not mean that the job is still open: here it is complete and the foreign marker
  // is untouched.
  EXPECT_EQ(journal.phase, update::JobPhase::complete);
  EXPECT_EQ(journal.message, "Verified receiver startup acknowledged");
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(JobMarkers, FinishingRemovesTheMarker) {
  move_to(update::JobPhase::closing, false);
  move_to(update::JobPhase::applying);
  move_to(update::JobPhase::restarting);
  ASSERT_TRUE(write_pending_marker(*context));
  ASSERT_EQ(verdict(finish_update_job(*context, update::JobPhase::complete, timing())), "ok");
  EXPECT_FALSE(std::filesystem::exists(installation.install / ".tessaline-update.pending.json"));
  const auto journal = update::read_journal(context->folder, context->job).value();
  EXPECT_EQ(journal.phase, update::JobPhase::complete);
  EXPECT_TRUE(journal.mutated);
}

TEST_F(JobMarkers, InstallRootThroughALinkIsRefused) {
  EXPECT_TRUE(reopen_install_root(installation.install));
  const auto link = installation.scratch.path() / "linked";
  // The link leads to the very folder accepted two lines above, so the link itself is the only
  // possible reason for the refusal.
  std::filesystem::create_directory_symlink(installation.install, link);
  EXPECT_FALSE(reopen_install_root(link));
  // A root that became a link after its path was checked.
  EXPECT_EQ(verdict(open_checked_install_root(link)), "installation root changed");
}

TEST_F(JobMarkers, HelperAckNamesThisProcessAndItsExecutable) {
  // The acknowledgement describes the calling process, which here is the test program. That is why
  // the expected path and digest are taken from /proc/self/exe.
  const auto ack = build_helper_ack(*context, "helper").value();
  EXPECT_EQ(ack.schema, 1U);
  EXPECT_EQ(ack.job_id, context->job.id);
  EXPECT_EQ(ack.token, context->job.token);
  EXPECT_EQ(ack.role, "helper");
  EXPECT_EQ(ack.version, "0.3.0");
  EXPECT_EQ(ack.process.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(ack.process, update::process_identity_by_pid(static_cast<std::uint32_t>(::getpid())).value());
  EXPECT_EQ(ack.process.executable, std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(ack.executable_sha256, update::test::sha_hex(testing::read_bytes("/proc/self/exe")));
}

TEST_F(JobMarkers, ReceiverStillRunningNeedsTheSameStart) {
  const std::vector<update::ProcessIdentity> running{receiver};
  EXPECT_TRUE(receiver_still_running(receiver, running));
  // The case of a reused process ID: same number and same executable, but a different creation
  // time, so it is not the process that was recorded.
  auto reused = receiver;
  reused.created += 1;
  EXPECT_FALSE(receiver_still_running(reused, running));
  // The reverse case, where ID and creation time match and the executable differs.
  auto elsewhere = receiver;
  elsewhere.executable = installation.install / "tessaline-settings.exe";
  EXPECT_FALSE(receiver_still_running(elsewhere, running));
}

TEST(UpdaterErrors, MarksAndPersistErrorsKeepTheirCause) {
  const Error uncertain = process_outcome_uncertain(Error{"launch failed"});
  EXPECT_EQ(uncertain.message, "process outcome is uncertain; automatic rollback is unsafe: launch failed");
  EXPECT_TRUE(has_process_outcome_uncertain(uncertain));
  EXPECT_FALSE(has_process_outcome_uncertain(Error{"launch failed"}));
  // The phase is spelled out in the message, so the text shows which journal step could not be
  // saved as well as why.
  EXPECT_EQ(journal_persist_error(Error{"disk full"}, update::JobPhase::applying).message,
            "Could not persist update journal (Applying): disk full");
}

// Listing the directory takes a descriptor of its own, which is counted too. The number is thus
// only good for comparing two calls, where the extra one cancels out.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// The successor the journal names, asked to abort.
class SuccessorAbort : public JobMarkers {
protected:
  void name_successor(const update::ProcessIdentity& successor) {
    move_to(update::JobPhase::closing, false);
    move_to(update::JobPhase::applying);
    // The phases are persisted first, and the identity is then added to the journal read back from
    // disk. Writing a copy read earlier would put the old phase back.
    auto journal = update::read_journal(context->folder, context->job).value();
    journal.candidate_process = successor;
    ASSERT_TRUE(update::write_state_bytes(context->folder / "journal.json", update::write_journal(journal).value()));
  }
  // The receiver asked to close goes first, so the successor is the only product process.
  void let_receiver_go() {
    testing::write_bytes(installation.close_file(), "x y\n");
    // Polls in real time for at most 500 x 10 ms, about 5 seconds, because the receiver is a real
    // process that the manual clock cannot hurry. It returns at the end of that time in either
    // case.
    for (int attempt = 0; attempt < 500 && update::check_update_process_identity(receiver); ++attempt)
      std::this_thread::sleep_for(10ms);
  }
  UpdaterTiming updater_timing() { return {clock, sleep, waiter}; }
  // Shares the fixture's clock, so time spent waiting shows up in clock.steady_now().
  VirtualWaiter waiter{clock};
};

TEST_F(SuccessorAbort, NothingToAbortWithoutARecordedProcess) {
  // The receiver is still running here, but the journal names no successor, so there is nobody to
  // ask. True means that no successor is left, and no request file is written.
  EXPECT_EQ(abort_successor(*context, updater_timing()).value(), true);
  EXPECT_FALSE(std::filesystem::exists(context->folder / "abort-successor.json"));
  let_receiver_go();
  name_successor(receiver); // gone now
  EXPECT_EQ(abort_successor(*context, updater_timing()).value(), true);
  EXPECT_FALSE(std::filesystem::exists(context->folder / "abort-successor.json"));
}

TEST_F(SuccessorAbort, ASuccessorThatAbortsEndsWithinTheWait) {
  let_receiver_go();
  // Set before the start so that the child inherits it.
  testing::ScopedEnvironment start{"TESSALINE_PROBE_START", "abort"};
  const auto successor =
      installation.start("tessaline-app.exe", {"--update-job", context->job.id, "--update-token", context->job.token});
  name_successor(successor);
  waiter.at_time = [](const update::OpenedProcess&) { return 10000U; };
  // Counted after the successor has started, so whatever the fixture holds for that child is in
  // both counts.
  const auto descriptors = open_descriptors();
  EXPECT_EQ(abort_successor(*context, updater_timing()).value(), true);
  EXPECT_EQ(open_descriptors(), descriptors); // the successor's handle is closed again
  // The request has the same format as the pending marker and stays in the job folder after the
  // successor has ended.
  EXPECT_EQ(testing::read_bytes(context->folder / "abort-successor.json"),
            "{\"schema\":1,\"job_id\":\"" + context->job.id + "\",\"token\":\"" + context->job.token + "\"}");
}

TEST_F(SuccessorAbort, ASuccessorThatIgnoresTheRequestIsStillRunningAfterTenSeconds) {
  let_receiver_go();
  testing::ScopedEnvironment start{"TESSALINE_PROBE_START", "silent"};
  const auto successor =
      installation.start("tessaline-app.exe", {"--update-job", context->job.id, "--update-token", context->job.token});
  name_successor(successor);
  const auto before = clock.steady_now();
  const auto descriptors = open_descriptors();
  // A successor that will not stop is reported as the value false, not as an error, so callers
  // have to look at the value too.
  EXPECT_EQ(abort_successor(*context, updater_timing()).value(), false);
  // An exact comparison works because this clock moves only when the test code advances it.
  EXPECT_EQ(clock.steady_now() - before, 10s);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(std::filesystem::exists(context->folder / "abort-successor.json"));
}

TEST(ProcessWaits, TimeoutsBecomeBoundedMilliseconds) {
  EXPECT_EQ(wait_milliseconds(10s), 10000U);
  // 2^40 seconds is about 1.1e15 milliseconds, which fits in 64 bits but not in 32, so it is
  // clamped. The limit is one below the 32-bit maximum because Win32 waits read the maximum itself
  // as INFINITE.
  EXPECT_EQ(wait_milliseconds(std::chrono::seconds(1LL << 40)), 4294967294U);
  EXPECT_EQ(wait_milliseconds(0ms), 0U);
  EXPECT_EQ(wait_milliseconds(std::chrono::milliseconds(4294967295LL)), 4294967294U);
}

TEST(ProcessWaits, TheRealWaiterReportsAChildsExitCode) {
  // The shell blocks in read until it gets a line, so it is certain to be alive during the first
  // wait.
  auto child = platform::ChildProcess::start({{"/bin/sh", "-c", "read line; exit 7"}, {}, true, false, false}).value();
  const auto identity = update::process_identity_by_pid(static_cast<std::uint32_t>(child.id())).value();
  const auto opened = update::check_update_process_identity(identity).value();
  // Running out of time is a normal result with exited set to false; only a wait that itself fails
  // is an error.
  const auto running = wait_for_process_exit(opened, 50ms, system_process_waiter()).value();
  EXPECT_FALSE(running.exited);
  ASSERT_TRUE(child.write_stdin("go\n"));
  // Reuses the process opened before the exit, through which the code 7 can still be read once the
  // child is gone.
  const auto ended = wait_for_process_exit(opened, 10s, system_process_waiter()).value();
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.exit_code, 7U);
}

} // namespace
} // namespace tessaline::updater::test
