/*
 * Checks the command line built for the setup program and then runs whole jobs through
 * apply_candidate. For an installer job the path is: check the journal, start setup.exe, wait for
 * it, write its exit code to the journal, and start the new receiver only after code 0. A portable
 * job swaps the unpacked files in and goes straight to the receiver. The tests follow a run
 * through the list of started programs, the journal and the bytes in the installation folder.
 */
#include "app/updater/installer_run.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "app/update/update_check.hpp"
#include "app/updater/updater_errors.hpp"
#include "tests/app/updater/applied_job_support.hpp"

namespace tessaline::updater::test {
namespace {

TEST(InstallerArguments, TheRootAndTheLogAreTheLastTwoSwitches) {
  // The extended-length prefix is dropped: \\?\C:\Apps\Pen Tablet goes in and /DIR=C:\Apps\Pen
  // Tablet comes out. The space needs no quotes at this stage because each switch is its own list
  // element.
  const auto arguments = installer_arguments("\\\\?\\C:\\Apps\\Pen Tablet", "C:\\Jobs\\install.log").value();
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"/TESSALINEUPDATE=1", "/VERYSILENT", "/NORESTART", "/NORESTARTAPPLICATIONS",
                                      "/NOCLOSEAPPLICATIONS", "/NOFORCECLOSEAPPLICATIONS", "/RESTARTEXITCODE=3010",
                                      "/DIR=C:\\Apps\\Pen Tablet", "/LOG=C:\\Jobs\\install.log"}));
  struct Case {
    std::string root;
    std::string log;
    std::string verdict;
  };
  // Byte ff never occurs in UTF-8, and c3 opens a two-byte sequence that "(" cannot finish. One
  // bad path sits in the root and the other in the log, so both arguments are covered.
  for (const auto& test : std::vector<Case>{
           {"C:\\Apps\\Pen Tablet", "C:\\Jobs\\rollback.log", "ok"},
           {"/home/u/Pen Tablet", "/home/u/job/install.log", "ok"},
           {"/home/u/Pen\xff", "/home/u/job/install.log", "installer path is not valid Unicode"},
           {"/home/u/Pen Tablet", "/home/u/\xc3(/install.log", "installer path is not valid Unicode"},
       })
    EXPECT_EQ(verdict(installer_arguments(test.root, test.log)), test.verdict) << test.root << " " << test.log;
}

// A job of the installer kind in a root whose name has a space, with the test installers.
class InstallerRun : public AppliedJob {
protected:
  InstallerRun() : AppliedJob(update::PackageKind::installer, "Pen Tablet") {}
  Result<void> apply() { return apply_candidate(*context, installation.candidate_folder, timing(), launcher()); }
  // The test installer logs one argument per line and its working directory last, so the lines
  // compare directly with an argument list.
  std::vector<std::string> log_lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream log(testing::read_bytes(context->folder / name));
    for (std::string line; std::getline(log, line);)
      lines.push_back(line);
    return lines;
  }
};

TEST_F(InstallerRun, TheVerifiedSetupRunsSilentlyIntoTheInstallationAndTheNewReceiverStarts) {
  // Has to be set before apply() starts any program.
  testing::ScopedEnvironment start{"TESSALINE_PROBE_START", "ack"};
  const auto facts = platform::make_install_facts();
  ASSERT_EQ(update::detect_install_kind(installation.install, *facts).value(), update::PackageKind::installer);
  // Emptied beforehand, so the text found in it after the run can only have been written by this
  // run's installer.
  testing::write_bytes(installation.install / "unins000.dat", "");
  ASSERT_EQ(verdict(apply()), "ok");
  // The installer wrote its uninstaller's files and its registration again: still an installer installation.
  EXPECT_EQ(update::detect_install_kind(installation.install, *facts).value(), update::PackageKind::installer);
  EXPECT_EQ(testing::read_bytes(installation.install / "unins000.dat"), "uninstaller\n");
  EXPECT_EQ(programs, (std::vector<std::string>{"setup.exe", "tessaline-app.exe"}));
  // The job folder is the working directory as well as the home of the log. It is compared in
  // canonical form because a process reports its directory with links resolved.
  EXPECT_EQ(log_lines("install.log"),
            (std::vector<std::string>{"/TESSALINEUPDATE=1", "/VERYSILENT", "/NORESTART", "/NORESTARTAPPLICATIONS",
                                      "/NOCLOSEAPPLICATIONS", "/NOFORCECLOSEAPPLICATIONS", "/RESTARTEXITCODE=3010",
                                      "/DIR=" + installation.install.string(),
                                      "/LOG=" + (context->folder / "install.log").string(),
                                      "cwd=" + fs::canonical(context->folder).string()}));
  EXPECT_EQ(installed(), installation.candidate_files);
  // One journal copy per started program. The first was taken before setup.exe ran, so it must not
  // hold an exit code yet.
  ASSERT_EQ(journals_before_launch.size(), 2U);
  EXPECT_EQ(journals_before_launch[0].installer_exit, std::nullopt);
  const auto after = journal();
  EXPECT_EQ(after.installer_exit, 0U);
  EXPECT_EQ(after.phase, update::JobPhase::restarting);
  // The run was waited out in one-second steps.
  EXPECT_FALSE(waiter.limits.empty());
  EXPECT_EQ(waiter.limits.front(), 1000U);
}

TEST_F(InstallerRun, TheExitCodeDecidesWhatFollows) {
  struct Case {
    std::string code;
    std::string verdict;
    update::JobPhase phase;
  };
  // 3010 is the value passed as /RESTARTEXITCODE, so it counts as success with a restart pending.
  // 3221225477 lies above the signed 32-bit maximum of 2147483647 and must come through unsigned,
  // in the message as well as in the journal.
  const std::vector<Case> cases = {
      {"3010", "ok", update::JobPhase::reboot_required},
      {"1", "installer failed with exit code 1", update::JobPhase::applying},
      {"3221225477", "installer failed with exit code 3221225477", update::JobPhase::applying},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.code);
    testing::ScopedEnvironment code{"TESSALINE_TEST_INSTALLER_EXIT", test.code};
    // The cases share one job. Without this reset the second case would find the phase
    // reboot_required and the exit code 3010 left by the first, and the list of programs would
    // keep growing.
    auto reset = journal();
    reset.phase = update::JobPhase::applying;
    reset.installer_exit.reset();
    write_journal(reset);
    programs.clear();
    EXPECT_EQ(verdict(apply()), test.verdict);
    EXPECT_EQ(programs, std::vector<std::string>{"setup.exe"}); // no receiver is started
    const auto after = journal();
    EXPECT_EQ(after.phase, test.phase);
    // Parsed as unsigned long long because 3221225477 would overflow an int.
    EXPECT_EQ(after.installer_exit, static_cast<std::uint32_t>(std::stoull(test.code)));
    // The change mark stays set even after a failed installer, which may have replaced some files
    // before it gave up.
    EXPECT_TRUE(after.mutated);
    if (test.phase == update::JobPhase::reboot_required) {
      EXPECT_EQ(after.message, "Installer requires an OS restart; normal startup remains blocked");
    }
  }
}

TEST_F(InstallerRun, AJournalWithoutTheChangeMarkStartsNothing) {
  // Only the mark is cleared and the phase is left alone. The refusal still uses the message about
  // a changed phase, and it comes before setup.exe is started.
  auto unmarked = journal();
  unmarked.mutated = false;
  write_journal(unmarked);
  EXPECT_EQ(verdict(apply()), "journal phase changed before field update");
  EXPECT_TRUE(programs.empty());
  EXPECT_FALSE(fs::exists(context->folder / "install.log"));
  EXPECT_EQ(installed(), installation.current_files);
}

TEST_F(InstallerRun, AJournalMovedWhileTheInstallerRunsGetsNoCode) {
  // The installer holds on until this file appears, so the test decides when the run ends.
  const fs::path go = installation.scratch.path() / "go";
  testing::ScopedEnvironment wait{"TESSALINE_TEST_INSTALLER_WAIT", go.string()};
  int polls = 0;
  waiter.on_wait = [&] {
    // The equality makes this fire once, on the fifth poll. The journal is moved before the file
    // is written; the other way round, the installer could exit and have its code recorded first.
    if (++polls == 5) {
      move_to(update::JobPhase::recovery_required, true, "moved by another party");
      testing::write_bytes(go, "");
    }
  };
  const auto started = clock.steady_now();
  EXPECT_EQ(verdict(apply()), "journal phase changed before field update");
  // Four one-second waits lie before the fifth poll, hence the lower bound of 4 seconds.
  EXPECT_GE(clock.steady_now() - started, std::chrono::seconds(4)); // no limit cut the run short
  const auto after = journal();
  EXPECT_EQ(after.phase, update::JobPhase::recovery_required);
  // A journal that has left the applying phase belongs to whoever moved it, so the exit code is
  // dropped rather than written over their state.
  EXPECT_EQ(after.installer_exit, std::nullopt);
}

TEST_F(InstallerRun, ADeclinedElevationPromptIsAnUncertainOutcome) {
  const fs::path script = installation.scratch.path() / "dialogs";
  // Scripts the answer to the elevation prompt, so no real dialog is needed.
  testing::write_bytes(script, "elevation cancel\n");
  testing::ScopedEnvironment dialogs{"TESSALINE_DIALOG_SCRIPT", script.string()};
  const auto applied = apply();
  ASSERT_FALSE(applied);
  // Callers tell this case apart by the mark, not by the text. It is set even though the cause
  // says that nothing was launched.
  EXPECT_TRUE(has_process_outcome_uncertain(applied.error()));
  EXPECT_EQ(applied.error().message, "process outcome is uncertain; automatic rollback is unsafe: ShellExecuteExW "
                                     "returned ERROR_CANCELLED (1223) before launch");
  EXPECT_EQ(installed(), installation.current_files);
}

TEST_F(InstallerRun, AFailedWaitIsAnUncertainOutcome) {
  // The wait fails after setup.exe has been started, so it is unknown whether the installer is
  // still changing files. The journal therefore stays in applying without an exit code.
  waiter.fail_with = Error{"wait failed"};
  const auto applied = apply();
  ASSERT_FALSE(applied);
  EXPECT_TRUE(has_process_outcome_uncertain(applied.error()));
  EXPECT_EQ(applied.error().message, "process outcome is uncertain; automatic rollback is unsafe: wait failed");
  EXPECT_EQ(journal().installer_exit, std::nullopt);
  EXPECT_EQ(journal().phase, update::JobPhase::applying);
}

TEST_F(InstallerRun, ASetupChangedAfterItsDownloadIsNotRun) {
  // Two extra bytes are enough for the length check to refuse the file, and that happens before
  // the launch.
  testing::write_bytes(context->folder / "setup.exe", installation.candidate.setup + "#\n");
  EXPECT_EQ(verdict(apply()), "update file length mismatch");
  EXPECT_TRUE(programs.empty());
}

// A portable job: the unpacked files are swapped in, no installer runs, and the new receiver is started.
class PortableApply : public AppliedJob {
protected:
  PortableApply() : AppliedJob(update::PackageKind::portable) {}
};

TEST_F(PortableApply, TheUnpackedFilesAreSwappedInAndTheNewReceiverStarts) {
  testing::ScopedEnvironment start{"TESSALINE_PROBE_START", "ack"};
  ASSERT_EQ(verdict(apply_candidate(*context, installation.candidate_folder, timing(), launcher())), "ok");
  // No setup.exe in the list: the portable path launches the receiver alone.
  EXPECT_EQ(programs, std::vector<std::string>{"tessaline-app.exe"});
  EXPECT_EQ(installed(), installation.candidate_files);
  EXPECT_EQ(journal().phase, update::JobPhase::restarting);
  EXPECT_FALSE(fs::exists(context->folder / "install.log"));
}

} // namespace
} // namespace tessaline::updater::test
