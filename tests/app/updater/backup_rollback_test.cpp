/*
 * Tests making a backup of the installed version and going back to it, for portable jobs from the
 * backup and for installer jobs through a rollback setup. Each test starts from a job in
 * "applying" with its backup made, usually puts the candidate's files in place, and calls
 * roll_back(). The outcome is then compared with the journal, the installed files and the list of
 * launched programs. A refusal is an ordinary outcome as long as the journal can record it;
 * otherwise roll_back() returns an error.
 */
#include "app/updater/backup.hpp"
#include "app/updater/rollback.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/updater/file_swap.hpp"
#include "tests/app/updater/applied_job_support.hpp"

namespace tessaline::updater::test {
namespace {

using namespace std::chrono_literals;

// A job that has started to change the installation: the backup made, then the journal moved on.
class Rollback : public AppliedJob {
protected:
  explicit Rollback(update::PackageKind kind = update::PackageKind::portable) : AppliedJob(kind) {}
  void SetUp() override {
    // The base class creates the job context that create_backup needs, so it has to run first. The
    // backup is made while the installation still holds 0.3.0.
    AppliedJob::SetUp();
    ASSERT_EQ(verdict(create_backup(*context)), "ok");
  }
  // Puts the candidate's files over the installed ones without touching the journal, which stays
  // in "applying" and marked as changed. This is the state of an update interrupted after the file
  // swap.
  void install_candidate() {
    ASSERT_TRUE(replace_installation_files(installation.candidate_folder, installation.install,
                                           update::artifact_for_kind(context->candidate, context->job.kind).files,
                                           context->job.id));
  }
  // Portable jobs pass no setup and are restored from the backup. Each call gets a fresh launcher,
  // but all launchers add to the same lists in the fixture.
  Result<UpdateOutcome> roll_back(const update::JobPackage* setup = nullptr) {
    return roll_back_update(*context, setup, channel.first, timing(), launcher());
  }
  // Takes what is waiting in the channel and stops when it is empty, without blocking. A second
  // call returns only what was sent since the first.
  std::vector<ProgressUpdate> progress() {
    std::vector<ProgressUpdate> sent;
    while (auto update = channel.second.try_recv())
      sent.push_back(std::move(*update));
    return sent;
  }

  // Unbounded, so that roll_back() can send while nobody is receiving; the test reads the messages
  // only after it returns.
  std::pair<channels::Sender<ProgressUpdate>, channels::Receiver<ProgressUpdate>> channel =
      channels::unbounded<ProgressUpdate>();
  // The previous receiver, restarted, answers as 0.3.0.
  testing::ScopedEnvironment start{"TESSALINE_PROBE_START", "ack"};
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
};

TEST_F(Rollback, TheBackupHoldsTheInstalledVersionAndIsOnlyCheckedWhenMadeAgain) {
  const fs::path backup = context->folder / "backup";
  // The mask keeps the nine read, write and execute bits, so a set-group bit, for example, would
  // not disturb the comparison.
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_all);
  std::map<std::string, std::string> copies;
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::directory_iterator(backup)) {
    copies[entry.path().filename().string()] = testing::read_bytes(entry.path());
    times[entry.path().filename().string()] = entry.last_write_time();
  }
  // Comparing the maps finds missing, additional and altered files at once.
  EXPECT_EQ(copies, installation.current_files);

  ASSERT_EQ(verdict(create_backup(*context)), "ok");
  // Unchanged write times show that the second call checked the copies without writing them again.
  for (const auto& [name, time] : times)
    EXPECT_EQ(fs::last_write_time(backup / name), time) << name;

  std::string damaged = installation.current_files["README.txt"];
  // Flips one bit and keeps the length, so only a comparison of contents can notice it.
  damaged[0] ^= 1;
  testing::write_bytes(backup / "README.txt", damaged);
  EXPECT_EQ(verdict(create_backup(*context)), "update file digest mismatch");
  // The damaged copy is reported but not repaired: at a later stage the installed files may no
  // longer be the old version, and copying them would spoil the backup.
  EXPECT_EQ(testing::read_bytes(backup / "README.txt"), damaged);
}

TEST_F(Rollback, APortableUpdateIsUndoneFromTheBackupAndThePreviousReceiverAnswers) {
  install_candidate();
  const auto outcome = roll_back();
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, UpdateOutcome::RolledBack);
  const std::vector<ProgressUpdate> expected{{"Recovering the previous verified version...", false}};
  EXPECT_EQ(progress(), expected);
  EXPECT_EQ(installed(), installation.current_files);
  // Only the receiver is launched, and the journal says "restarting_source" before that happens.
  ASSERT_EQ(journals_before_launch.size(), 1U);
  EXPECT_EQ(journals_before_launch[0].phase, update::JobPhase::restarting_source);
  const auto started = update::read_ack_file(context->folder / "started.json").value();
  EXPECT_EQ(started.version, "0.3.0");
  const auto after = journal();
  EXPECT_EQ(after.phase, update::JobPhase::rolled_back);
  EXPECT_EQ(after.message, "Verified receiver startup acknowledged");
  // The field takes the process that was started last, here the restarted 0.3.0 receiver and not
  // the candidate.
  EXPECT_EQ(after.candidate_process, started.process);
  // The pending marker goes with a finished rollback, while the backup stays in the job folder.
  EXPECT_FALSE(fs::exists(installation.install / ".tessaline-update.pending.json"));
  EXPECT_TRUE(fs::exists(context->folder / "backup"));
}

TEST_F(Rollback, AMissingTextStillAllowsTheRollback) {
  install_candidate();
  // An absent text is not taken for a change from outside and comes back from the backup. A
  // receiver with unknown contents is treated differently, as the next test shows.
  fs::remove(installation.install / "README.txt");
  EXPECT_EQ(roll_back().value(), UpdateOutcome::RolledBack);
  EXPECT_EQ(installed(), installation.current_files);
}

TEST_F(Rollback, RefusalsTouchNoFileAndAskForRecovery) {
  install_candidate();
  // The cases share one installation, so each brings an `undo` that removes its own obstacle;
  // otherwise the next case would stop at the wrong check.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<void()> undo;
    std::string message;
  };
  const fs::path marker = installation.install / ".tessaline-update.pending.json";
  const std::string own_marker = testing::read_bytes(marker);
  const std::string app = installation.candidate_files["tessaline-app.exe"];
  // Filled by the third case's arrange and read by its undo, which must wait for exactly this
  // process.
  std::optional<update::ProcessIdentity> by_hand;
  const std::vector<Case> cases = {
      {"another job's marker",
       [&] {
         // A well-formed marker whose id differs from this job's, so it is refused for its owner
         // and not for its format.
         ASSERT_TRUE(write_job_marker(marker, {1, std::string(32, 'f'), std::string(64, 'f')}));
       },
       [&] { testing::write_bytes(marker, own_marker); }, "pending installation belongs to another job"},
      {"a receiver of neither version",
       [&] { testing::write_bytes(installation.install / "tessaline-app.exe", app + "x"); },
       [&] { testing::write_bytes(installation.install / "tessaline-app.exe", app); },
       "installation changed outside this job; recovery refused"},
      {"a receiver started by hand",
       [&] {
         by_hand = installation.start("tessaline-app.exe", {"receiver", "exit-without-ack"});
       },
       [&] {
         // The close file may be removed only after the process has gone, since it could otherwise
         // miss the request and keep running.
         installation.ask_to_close(*context);
         UpdaterInstallation::wait_gone(*by_hand);
         fs::remove(installation.close_file());
       },
       "cannot restore while product processes are alive"},
  };
  // After the first case the journal already stands at "recovery_required". A rollback can be
  // tried again from there, so the later cases still reach their own check.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    test.arrange();
    // Taken after arranging, so the change made by the case itself is not blamed on the rollback.
    const auto before = installed();
    const auto outcome = roll_back();
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, UpdateOutcome::RecoveryRequired);
    EXPECT_EQ(installed(), before);
    EXPECT_TRUE(programs.empty());
    const auto after = journal();
    EXPECT_EQ(after.phase, update::JobPhase::recovery_required);
    EXPECT_EQ(after.message, test.message);
    test.undo();
  }
}

// Such a journal cannot move to "recovery_required" either, so the refusal of that move is what the caller learns.
TEST_F(Rollback, AJobThatCannotBeRecoveredIsAnError) {
  struct Case {
    update::JobPhase phase;
    bool mutated;
    std::string message;
  };
  // The first journal belongs to a finished job, the second to one that has not yet changed the
  // installation.
  for (const auto& test : std::vector<Case>{{update::JobPhase::complete, true, "terminal update job cannot transition"},
                                            {update::JobPhase::closing, false, "illegal updater phase transition"}}) {
    auto unrecoverable = journal();
    unrecoverable.phase = test.phase;
    unrecoverable.mutated = test.mutated;
    // Written directly, because persist_update_journal checks phase transitions and would refuse
    // to move the journal to these phases.
    write_journal(unrecoverable);
    const auto outcome = roll_back();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, test.message);
    // The refused move must leave the journal as it was.
    EXPECT_EQ(journal().phase, test.phase);
    EXPECT_TRUE(programs.empty());
  }
}

// Without a journal there is nowhere to record "recovery_required", so the caller gets an error
// instead of that outcome.
TEST_F(Rollback, AJournalThatCannotBeReadIsAnError) {
  fs::remove(context->folder / "journal.json");
  EXPECT_FALSE(roll_back());
  EXPECT_TRUE(programs.empty());
}

// An installer job: the verified offline rollback setup puts 0.3.0 back.
class InstallerRollback : public Rollback {
protected:
  InstallerRollback() : Rollback(update::PackageKind::installer) {}
  void SetUp() override {
    Rollback::SetUp();
    install_candidate();
    // The second argument selects the rollback package, which the launch list below confirms as
    // rollback-setup.exe. It is taken from the job context, so the base SetUp must have run.
    setup.emplace(update::select_package_artifact(*context, true).value());
  }
  std::optional<update::JobPackage> setup;
};

TEST_F(InstallerRollback, TheRollbackSetupRestoresThePreviousVersion) {
  EXPECT_EQ(roll_back(&*setup).value(), UpdateOutcome::RolledBack);
  // The setup runs first and the restored receiver second. The first recorded journal therefore
  // belongs to the setup's launch and shows "rolling_back".
  EXPECT_EQ(programs, (std::vector<std::string>{"rollback-setup.exe", "tessaline-app.exe"}));
  // The rollback writes a log of its own name, so it cannot be confused with the log of an
  // installation.
  EXPECT_TRUE(fs::exists(context->folder / "rollback.log"));
  EXPECT_FALSE(fs::exists(context->folder / "install.log"));
  EXPECT_EQ(journals_before_launch[0].phase, update::JobPhase::rolling_back);
  EXPECT_EQ(installed(), installation.current_files);
  EXPECT_EQ(journal().phase, update::JobPhase::rolled_back);
}

TEST_F(InstallerRollback, TheRollbackSetupsCodeDecides) {
  {
    // The variable is limited to this block, so the next exit code starts from a clean
    // environment. 3010 is the Windows Installer code for success with a restart required.
    testing::ScopedEnvironment code{"TESSALINE_TEST_INSTALLER_EXIT", "3010"};
    EXPECT_EQ(roll_back(&*setup).value(), UpdateOutcome::RebootRequired);
    // The receiver is not started before the restart, so the setup is the only program in the
    // list.
    EXPECT_EQ(programs, std::vector<std::string>{"rollback-setup.exe"});
    EXPECT_EQ(journal().phase, update::JobPhase::reboot_required);
    EXPECT_EQ(journal().message, "Recovery requires an OS restart");
  }
  // The journal is moved back by hand so that another rollback can start in the same test.
  auto again = journal();
  again.phase = update::JobPhase::recovery_required;
  write_journal(again);
  // The list grows with each launch and is emptied so that the next comparison covers one rollback
  // only.
  programs.clear();
  {
    testing::ScopedEnvironment code{"TESSALINE_TEST_INSTALLER_EXIT", "2"};
    EXPECT_EQ(roll_back(&*setup).value(), UpdateOutcome::RecoveryRequired);
    EXPECT_EQ(programs, std::vector<std::string>{"rollback-setup.exe"});
    EXPECT_EQ(journal().phase, update::JobPhase::recovery_required);
    // The exit code is carried into the journal's message, where it can still be read after the
    // updater has ended.
    EXPECT_EQ(journal().message, "rollback installer failed with exit code 2");
  }
  programs.clear();
  // An installer job without its setup does not fall back to the portable way: nothing is
  // launched. The journal needs no reset here, as the failed setup left it at "recovery_required".
  EXPECT_EQ(roll_back(nullptr).value(), UpdateOutcome::RecoveryRequired);
  EXPECT_TRUE(programs.empty());
  EXPECT_EQ(journal().message, "verified offline rollback setup missing");
}

} // namespace
} // namespace tessaline::updater::test
