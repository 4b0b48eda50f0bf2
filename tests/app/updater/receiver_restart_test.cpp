/*
 * Runs the restart of the receiver after an update or a rollback against real processes and
 * journal files, with a virtual clock for the deadline. The fixture brings a job to the applying
 * phase with the old receiver gone. The launcher notes the journal just before the start and the
 * process and time just after it, then calls a hook. While the code under test waits for
 * started.json, its sleeper advances the clock and runs a second hook, through which a test writes
 * acknowledgements at a chosen moment.
 */
#include "app/updater/receiver_restart.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/updater/file_swap.hpp"
#include "app/updater/updater_errors.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

using namespace std::chrono_literals;

// The listing's own descriptor is counted too. It is there in both counts, so comparing before
// with after still shows a leaked handle.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

std::string proc_text(std::uint32_t pid, const char* name) {
  return testing::read_bytes(fmt::format("/proc/{}/{}", pid, name));
}

// A process that cannot be opened under the full identity counts as not running, so a live process
// that merely has the same pid is not enough.
bool runs(const update::ProcessIdentity& identity) {
  auto opened = update::check_update_process_identity(identity);
  return opened && opened->handle.is_running();
}

// The real waiter, with a hook right after each test of the receiver, where a test plays a receiver that ends just
// after it was seen running.
class HookedWaiter final : public ProcessWaiter {
public:
  // The result is taken before the hook runs and returned unchanged. The caller is thus told that
  // the process is running even if the hook has killed it since.
  Result<platform::ProcessWait> wait(const update::OpenedProcess& process, std::uint32_t timeout_ms) const override {
    auto result = platform::wait_for_process(process.handle, timeout_ms);
    if (after_test)
      after_test(process);
    return result;
  }
  std::function<void(const update::OpenedProcess&)> after_test;
};

// A job whose receiver has released the installation, with the journal at "applying" (or "rolling_back").
class ReceiverRestart : public ::testing::Test {
protected:
  // The old receiver starts before the job exists, is asked to close and must be gone before the
  // phases move. The journal goes through closing to applying, and counts as mutated from applying
  // on.
  void SetUp() override {
    const auto first = installation.start("tessaline-app.exe", {"receiver", "release-ack"});
    context.emplace(installation.create_job(clock));
    installation.ask_to_close(*context);
    UpdaterInstallation::wait_gone(first);
    fs::remove(installation.close_file());
    move_to(update::JobPhase::closing, false);
    move_to(update::JobPhase::applying, true);
  }
  // Many tests leave a silent receiver running on purpose. A pid that has already ended is
  // harmless to the result, as the return value of kill is ignored.
  void TearDown() override {
    for (const auto pid : started)
      ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  // Sleeps in real time rather than through the fixture's sleeper, so that moving the journal
  // neither advances the virtual clock nor triggers on_poll.
  void move_to(update::JobPhase phase, bool mutated) {
    const files::Sleeper real = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, phase, "test", mutated, {clock, real}));
  }
  // Needed before a restart to the candidate, which compares the installed files with their
  // recorded digests. The rollback test leaves it out and keeps the source files.
  void install_candidate() {
    ASSERT_TRUE(replace_installation_files(
        installation.candidate_folder, installation.install,
        update::artifact_for_kind(context->candidate, update::PackageKind::portable).files, context->job.id));
  }
  // Read from disk on each call, so a test sees what was really persisted.
  update::Journal journal() const { return update::read_journal(context->folder, context->job).value(); }

  // The system's launcher; `after_launch` runs once the receiver is up.
  update::VerifiedLauncher launcher() {
    return [this](const fs::path& executable, const std::vector<std::string>& arguments, const fs::path& folder,
                  const platform::OpenedObject* verified) {
      // Noted before the launch, to prove that the journal was already updated when the process
      // started.
      seen_before_launch = journal();
      auto launched = update::shell_launch_verified(executable, arguments, folder, verified);
      if (launched) {
        started.push_back(launched->identity.pid);
        launched_identity = launched->identity;
        // Taken before the hook, so that waited() measures from the start of the process.
        launch_time = clock.steady_now();
        if (after_launch)
          after_launch();
      }
      return launched;
    };
  }
  // With source true the old version is expected to answer, otherwise the candidate.
  Result<void> restart(bool source = false) {
    return restart_receiver_and_wait(*context, source, {clock, sleep, waiter}, launcher());
  }
  // The acknowledgement the launched receiver would write.
  void write_started(const update::ProcessIdentity& process, const std::string& version = "0.4.0") {
    // By default this is what the candidate would write: its version and the digest of its own
    // executable. Tests spoil one field, such as the process, to have it refused.
    const update::Ack ack{1,
                          context->job.id,
                          context->job.token,
                          "receiver-ready",
                          version,
                          process,
                          update::test::sha_hex(installation.candidate_files["tessaline-app.exe"])};
    ASSERT_TRUE(update::write_state_bytes(context->folder / "started.json", update::write_ack(ack).value()));
  }
  // Virtual time since the launch, which makes exact comparisons possible.
  std::chrono::steady_clock::duration waited() const { return clock.steady_now() - launch_time; }

  ManualClock clock{1'700'000'000'000};
  // Each poll moves the virtual clock and gives the receiver a moment of real time; `on_poll` may act then.
  std::function<void()> on_poll;
  // The clock moves before the hook runs, so on_poll sees the time after the delay. With polls of
  // 100 ms, a full wait of 30 s takes 300 polls, or about 1.5 s of real sleep.
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) {
    clock.advance(delay);
    std::this_thread::sleep_for(5ms);
    if (on_poll)
      on_poll();
  };
  HookedWaiter waiter;
  UpdaterInstallation installation;
  std::optional<update::UpdateJobContext> context;
  std::vector<std::uint32_t> started;
  std::function<void()> after_launch;
  std::optional<update::Journal> seen_before_launch;
  update::ProcessIdentity launched_identity;
  std::chrono::steady_clock::time_point launch_time;
};

TEST_F(ReceiverRestart, TheNewReceiverStartsForTheJobAndIsNamedInTheJournal) {
  install_candidate();
  // An earlier attempt's acknowledgement and abort request are gone before the start.
  write_started({1, 2, installation.install / "tessaline-app.exe"});
  testing::write_bytes(context->folder / "abort-successor.json", "{}");
  // Plants a process left by an earlier attempt. The journal seen before the launch must no longer
  // name it.
  auto earlier = journal();
  earlier.candidate_process = update::ProcessIdentity{1, 2, installation.install / "tessaline-app.exe"};
  ASSERT_TRUE(update::write_state_bytes(context->folder / "journal.json", update::write_journal(earlier).value()));
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "ack"};
  // Counted after the preparations, so that a difference at the end can come just from the
  // restart.
  const auto descriptors = open_descriptors();

  ASSERT_EQ(verdict(restart()), "ok");

  ASSERT_TRUE(seen_before_launch);
  EXPECT_EQ(seen_before_launch->phase, update::JobPhase::restarting);
  EXPECT_EQ(seen_before_launch->candidate_process, std::nullopt);
  EXPECT_FALSE(fs::exists(context->folder / "abort-successor.json"));
  const auto after = journal();
  EXPECT_EQ(after.phase, update::JobPhase::restarting);
  EXPECT_EQ(after.message, "Waiting for verified receiver startup");
  EXPECT_TRUE(after.mutated);
  EXPECT_EQ(after.candidate_process, launched_identity);
  const auto pid = launched_identity.pid;
  // The kernel ends each argument with a zero byte, the last one included, so this compares the
  // whole command line and would show an extra argument.
  EXPECT_EQ(proc_text(pid, "cmdline"), (installation.install / "tessaline-app.exe").string() + '\0' + "--update-job" +
                                           '\0' + context->job.id + '\0' + "--update-token" + '\0' +
                                           context->job.token + '\0');
  // The link in /proc is already resolved, hence the canonical path on the other side.
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/cwd", pid)), fs::canonical(installation.install));
  EXPECT_TRUE(runs(launched_identity));
  EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ReceiverRestart, TheAcknowledgementMayComeUntilTheDeadline) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "silent"};
  on_poll = [this] {
    // Writes once, at the last poll before the 30 s limit. The file must be accepted at that very
    // time, without a further poll.
    if (waited() >= 29900ms && !fs::exists(context->folder / "started.json"))
      write_started(launched_identity);
  };
  EXPECT_EQ(verdict(restart()), "ok");
  EXPECT_EQ(waited(), 29900ms);
  EXPECT_TRUE(runs(launched_identity));
}

TEST_F(ReceiverRestart, NoAcknowledgementWithinThirtySeconds) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "silent"};
  const auto descriptors = open_descriptors();
  EXPECT_EQ(verdict(restart()), "new receiver did not acknowledge startup");
  // The wait ends exactly at the limit, not one poll later.
  EXPECT_EQ(waited(), 30s);
  EXPECT_TRUE(runs(launched_identity)); // left running for the caller
  EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ReceiverRestart, AHalfWrittenAcknowledgementIsReadAgain) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "silent"};
  int polls = 0;
  // The first poll leaves JSON that is cut off, the second the whole file. Ending at two polls
  // shows that unreadable content is retried, not taken as a failure.
  on_poll = [&] {
    if (++polls == 1)
      testing::write_bytes(context->folder / "started.json", "{\"schema\":1,\"job_id\":");
    else if (polls == 2)
      write_started(launched_identity);
  };
  EXPECT_EQ(verdict(restart()), "ok");
  EXPECT_EQ(polls, 2);
}

TEST_F(ReceiverRestart, AnAcknowledgementOfAnotherProcessIsNotWaitedOut) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "silent"};
  // The test's own process is alive and its identity is real, but it is not the one that was
  // launched. Unlike a half-written file, such an answer is final, so the wait ends after one poll
  // of 100 ms.
  on_poll = [this] { write_started(update::process_identity_by_pid(static_cast<std::uint32_t>(::getpid())).value()); };
  EXPECT_EQ(verdict(restart()), "ACK process/version mismatch");
  EXPECT_EQ(waited(), 100ms);
}

TEST_F(ReceiverRestart, AReceiverThatExitsFirst) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "exit"};
  // Given time to end before the first test of it.
  after_launch = [this] { UpdaterInstallation::wait_gone(launched_identity); };
  EXPECT_EQ(verdict(restart()), "new receiver exited before startup acknowledgement");
}

TEST_F(ReceiverRestart, AnAcknowledgementReadAfterItsReceiverEnded) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "silent"};
  // The acknowledgement is there at the first look, and the receiver ends right after it was seen running.
  after_launch = [this] { write_started(launched_identity); };
  // The kill is followed by a wait of up to 10 s, since a signal does not end a process at once.
  // When the acknowledgement is checked, its process is certain to be gone.
  waiter.after_test = [](const update::OpenedProcess& process) {
    ::kill(static_cast<pid_t>(process.identity.pid), SIGKILL);
    (void)platform::wait_for_process(process.handle, 10000);
  };
  EXPECT_EQ(verdict(restart()), "ACK process has exited or been replaced");
}

TEST_F(ReceiverRestart, AfterARollbackTheSourceVersionMustAnswer) {
  // The candidate was not installed, so the folder still holds the source files that this restart
  // expects.
  move_to(update::JobPhase::rolling_back, true);
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "ack"};
  {
    // Limited to this block: the candidate's version must be refused when the source was
    // restarted.
    testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.4.0"};
    EXPECT_EQ(verdict(restart(true)), "ACK process/version mismatch");
  }
  // The refused answer does not undo the phase, which was written before the launch.
  EXPECT_EQ(journal().phase, update::JobPhase::restarting_source);
  ::kill(static_cast<pid_t>(launched_identity.pid), SIGKILL);
  // The first receiver has to be gone and the journal back at rolling_back before a second attempt
  // can start.
  UpdaterInstallation::wait_gone(launched_identity);
  move_to(update::JobPhase::rolling_back, true);
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  EXPECT_EQ(verdict(restart(true)), "ok");
  EXPECT_EQ(journal().phase, update::JobPhase::restarting_source);
  EXPECT_EQ(journal().candidate_process, launched_identity);
}

TEST_F(ReceiverRestart, AnyChangedFileStopsTheRestartBeforeTheJournalMoves) {
  install_candidate();
  const auto before = testing::read_bytes(context->folder / "journal.json");
  for (const auto& [name, bytes] : installation.candidate_files) {
    auto changed = bytes;
    // Flips one bit in the middle and keeps the size, so that nothing but the digest can reveal
    // the change.
    changed[changed.size() / 2] ^= 1;
    testing::write_bytes(installation.install / name, changed);
    EXPECT_EQ(verdict(restart()), "update file digest mismatch") << name;
    EXPECT_EQ(testing::read_bytes(context->folder / "journal.json"), before) << name;
    // Restores the file, so that each round has exactly one changed file.
    testing::write_bytes(installation.install / name, bytes);
  }
  EXPECT_TRUE(started.empty());
}

TEST_F(ReceiverRestart, ADeclinedStartHasAnUncertainOutcome) {
  install_candidate();
  // Scripts the answer to the elevation prompt as a refusal, so the launch itself fails.
  testing::write_bytes(installation.scratch.path() / "dialogs", "elevation cancel\n");
  testing::ScopedEnvironment script{"TESSALINE_DIALOG_SCRIPT", (installation.scratch.path() / "dialogs").string()};
  const auto result = restart();
  ASSERT_FALSE(result);
  // The error must carry the uncertain mark, so that a caller can tell it from a plain failure.
  EXPECT_TRUE(has_process_outcome_uncertain(result.error())) << result.error().message;
  EXPECT_TRUE(started.empty());
}

TEST_F(ReceiverRestart, AJournalMovedByAnotherPartyDuringTheStart) {
  install_candidate();
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", "ack"};
  // Moves the phase between the launch and the moment the new process is recorded. The recording
  // must then be refused, leaving the other party's phase in place and no process named, while the
  // receiver keeps running.
  after_launch = [this] { move_to(update::JobPhase::recovery_required, true); };
  const auto descriptors = open_descriptors();
  EXPECT_EQ(verdict(restart()), "journal phase changed before field update");
  EXPECT_TRUE(runs(launched_identity));
  EXPECT_EQ(journal().phase, update::JobPhase::recovery_required);
  EXPECT_EQ(journal().candidate_process, std::nullopt);
  EXPECT_EQ(open_descriptors(), descriptors);
}

} // namespace
} // namespace tessaline::updater::test
