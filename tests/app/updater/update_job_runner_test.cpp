#include "app/updater/update_job_runner.hpp"

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/verified_launch.hpp"
#include "app/updater/job_markers.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

using namespace std::chrono_literals;
using update::JobPhase;
using update::PackageKind;

// A job handed over by the running 0.3.0 receiver: the job folder holds its packages and its copy of the updater,
// which the runner is told it runs as.
class JobRunner : public ::testing::TestWithParam<PackageKind> {
protected:
  explicit JobRunner(PackageKind kind = PackageKind::portable)
      : kind_(kind), installation(kind == PackageKind::installer, "Tessaline", kind == PackageKind::portable) {
    if (kind == PackageKind::installer)
      facts = platform::make_fixed_install_facts({.installer_location = installation.install.string()});
  }

  void SetUp() override {
    receiver = installation.start("tessaline-app.exe", {"receiver", receiver_mode});
    context.emplace(installation.create_job(clock, kind_));
    installation.stage_installers(*context);
    installation.stage_portable(*context);
    ASSERT_TRUE(update::copy_job_helper(*context));
    // The receiver is asked to close once the runner waits for it.
    waiter.at_time = [this](const update::OpenedProcess&) -> std::uint32_t {
      if (on_wait)
        on_wait();
      if (!fs::exists(installation.close_file()))
        installation.ask_to_close(*context);
      return 3000;
    };
  }
  void TearDown() override {
    for (const auto pid : launched)
      ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  UpdateRunServices services() {
    return UpdateRunServices{
        .own_executable = [this]() -> Result<fs::path> { return own_executable; },
        .facts = *facts,
        .package_state = &package_state,
        .trust = [] { return Result<update::ReceiptTrust>(test_receipt_trust()); },
        .timing = {clock, sleep, waiter},
        .launch =
            [this](const fs::path& executable, const std::vector<std::string>& arguments, const fs::path& folder,
                   const platform::OpenedObject* verified) {
              if (before_launch)
                before_launch(executable.filename().string(), launches++);
              auto started = update::shell_launch_verified(executable, arguments, folder, verified);
              if (started)
                launched.push_back(started->identity.pid);
              return started;
            },
    };
  }

  Result<UpdateOutcome> run(bool recover = false) {
    if (own_executable.empty())
      own_executable = context->folder / "tessaline-updater.exe";
    auto [sender, receiver_end] = channels::unbounded<ProgressUpdate>();
    auto outcome = run_update_job(context->job.id, context->job.token, recover, sender, cancel, services());
    while (auto line = receiver_end.try_recv())
      progress.push_back(*line);
    return outcome;
  }

  update::Journal journal() const { return update::read_journal(context->folder, context->job).value(); }
  void write_journal(const update::Journal& changed) const {
    ASSERT_TRUE(update::write_state_bytes(context->folder / "journal.json", update::write_journal(changed).value()));
  }
  bool marker_present() const { return fs::exists(installation.install / ".tessaline-update.pending.json"); }

  // The installation checked by sha256sum against each receipt's inventory: the version whose every file matches.
  std::string installed_version() const {
    std::vector<std::string> matching;
    for (const auto& [version, files] :
         {std::pair{std::string("0.3.0"), installation.current_files}, {"0.4.0", installation.candidate_files}}) {
      const auto sums = installation.scratch.path() / ("sums-" + version);
      {
        std::ofstream out(sums);
        for (const auto& [name, bytes] : files)
          out << update::test::sha_hex(bytes) << "  " << name << "\n";
      }
      const auto command =
          "cd '" + installation.install.string() + "' && sha256sum --quiet -c '" + sums.string() + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0)
        matching.push_back(version);
    }
    return matching.size() == 1 ? matching.front() : "mixed";
  }
  std::string installation_digest() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(installation.install))
      if (entry.is_regular_file() && entry.path().filename() != ".tessaline-update.lock")
        all += entry.path().filename().string() + "=" + update::test::sha_hex(testing::read_bytes(entry.path())) + ";";
    return all;
  }

  PackageKind kind_;
  std::string receiver_mode = "release-ack";
  ManualClock clock{1'700'000'000'000};
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) {
    clock.advance(delay);
    std::this_thread::sleep_for(5ms);
  };
  VirtualWaiter waiter{clock};
  std::function<void()> on_wait;
  // Sets the next program's behaviour: its name and how many programs were started before it.
  std::function<void(const std::string&, int)> before_launch;
  int launches = 0;
  UpdaterInstallation installation;
  update::ProcessIdentity receiver;
  std::optional<update::UpdateJobContext> context;
  std::unique_ptr<platform::InstallFacts> facts = platform::make_fixed_install_facts({});
  update::PackageIdentityState package_state;
  fs::path own_executable;
  std::atomic<bool> cancel{false};
  std::vector<ProgressUpdate> progress;
  std::vector<std::uint32_t> launched;
  testing::ScopedEnvironment start_mode{"TESSALINE_PROBE_START", "ack"};
};

class PortableJobRunner : public JobRunner {};
class InstallerJobRunner : public JobRunner {
protected:
  InstallerJobRunner() : JobRunner(PackageKind::installer) {}
};

TEST_F(PortableJobRunner, ANormalRunInstallsAndCompletes) {
  const auto outcome = run();
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::Complete);
  const auto after = journal();
  EXPECT_EQ(after.phase, JobPhase::complete);
  EXPECT_EQ(after.message, "Verified receiver startup acknowledged");
  EXPECT_TRUE(after.mutated);
  EXPECT_EQ(progress, (std::vector<ProgressUpdate>{
                          {"Saving settings and waiting for Tessaline to exit...", true},
                          {"Installing the verified update. Keep this window open.", false},
                      }));
  EXPECT_FALSE(marker_present());
  for (const char* kept : {"backup", "candidate", "job.json", "journal.json", "helper-ready.json"})
    EXPECT_TRUE(fs::exists(context->folder / kept)) << kept;
  EXPECT_TRUE(fs::exists(installation.install / ".tessaline-update.lock"));
  EXPECT_TRUE(update::acquire_install_gate(installation.install));
  EXPECT_EQ(installed_version(), "0.4.0");
}

TEST_F(InstallerJobRunner, ANormalRunRunsTheInstallerAndCompletes) {
  const auto outcome = run();
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::Complete);
  const auto after = journal();
  EXPECT_EQ(after.phase, JobPhase::complete);
  EXPECT_EQ(after.installer_exit, 0U);
  EXPECT_FALSE(marker_present());
  EXPECT_TRUE(fs::exists(context->folder / "helper-ready.json"));
  EXPECT_EQ(installed_version(), "0.4.0");
}

// Refusals before anything changes: the installation, the journal and the marker stay as they were.
TEST_F(PortableJobRunner, RefusalsBeforeAnyChangeLeaveEverythingAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  const auto before_journal = journal();
  std::optional<update::InstallGate> other_gate;
  const std::vector<Case> cases{
      {"packaged",
       [&] { facts = platform::make_fixed_install_facts({.package = platform::PackageIdentity::packaged}); },
       "in-app updates are unavailable for this installation"},
      {"unknown package",
       [&] { facts = platform::make_fixed_install_facts({.package = platform::PackageIdentity::unknown}); },
       "in-app updates are unavailable for this installation"},
      {"installed updater", [&] { own_executable = installation.install / "tessaline-updater.exe"; },
       "helper is not running from its authenticated job"},
      {"lock held", [&] { other_gate.emplace(update::acquire_install_gate(installation.install).value()); },
       "another updater owns this installation"},
      {"old Windows", [&] { facts = platform::make_fixed_install_facts({.windows_build = std::string("100")}); },
       "Windows build is too old for this update"},
      {"now an installer",
       [&] {
         testing::write_bytes(installation.install / "unins000.exe", "uninstaller\n");
         facts = platform::make_fixed_install_facts({.installer_location = installation.install.string()});
       },
       "installation distribution changed before apply"},
      // Last: the clock does not go back.
      {"consent expired", [&] { clock.advance(601s); }, "update consent expired or is in the future"},
  };
  const auto digest = installation_digest();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    own_executable.clear();
    facts = platform::make_fixed_install_facts({});
    package_state.~PackageIdentityState();
    new (&package_state) update::PackageIdentityState();
    other_gate.reset();
    test.arrange();
    const auto outcome = run();
    EXPECT_TRUE(verdict(outcome).starts_with(test.error)) << verdict(outcome);
    EXPECT_EQ(journal().phase, before_journal.phase);
    EXPECT_FALSE(journal().mutated);
    EXPECT_FALSE(marker_present());
    other_gate.reset();
    fs::remove(installation.install / "unins000.exe");
    EXPECT_EQ(installation_digest(), digest);
    EXPECT_EQ(installed_version(), "0.3.0");
  }
}

TEST_F(PortableJobRunner, AChangedInstalledFileIsRefused) {
  testing::write_bytes(installation.install / "README.txt", "Tessaline 9.9.9\n");
  EXPECT_EQ(verdict(run()), "update file digest mismatch");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
  EXPECT_FALSE(marker_present());
}

TEST_F(PortableJobRunner, AGoneReceiverIsRefused) {
  installation.ask_to_close(*context);
  UpdaterInstallation::wait_gone(receiver);
  fs::remove(installation.close_file());
  EXPECT_EQ(verdict(run()), "consenting receiver has changed");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, AJournalAlreadyClosingIsRefusedAfterBackupAndExtraction) {
  ASSERT_TRUE(
      update::persist_update_journal(context->folder, context->job, JobPhase::closing, "test", false, {clock, sleep}));
  EXPECT_EQ(verdict(run()), "illegal updater phase transition");
  EXPECT_TRUE(fs::exists(context->folder / "backup"));
  EXPECT_TRUE(fs::exists(context->folder / "candidate"));
  EXPECT_EQ(journal().phase, JobPhase::closing);
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, CancelledBeforeShutdown) {
  cancel = true;
  const auto outcome = run();
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::CancelledBeforeInstall);
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  EXPECT_EQ(journal().message, "Cancelled before shutdown");
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, CancelledDuringTheWait) {
  on_wait = [this] { cancel = true; };
  const auto outcome = run();
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::CancelledBeforeInstall);
  EXPECT_EQ(journal().phase, JobPhase::cancelled);
  EXPECT_EQ(journal().message, "cancelled before installation");
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST(ApplyGate, ACancellationUnderTheLockLeavesTheJournalClosing) {
  ManualClock clock{1'700'000'000'000};
  const files::Sleeper sleep = [&](std::chrono::milliseconds delay) { clock.advance(delay); };
  UpdaterInstallation installation;
  installation.start("tessaline-app.exe", {"receiver", "release-ack"});
  auto context = installation.create_job(clock);
  ASSERT_TRUE(
      update::persist_update_journal(context.folder, context.job, JobPhase::closing, "closing", false, {clock, sleep}));
  std::atomic<bool> cancel{true};
  EXPECT_EQ(verdict(enter_apply_phase(context, cancel, {clock, sleep})), "cancelled before installation");
  auto journal = update::read_journal(context.folder, context.job).value();
  EXPECT_EQ(journal.phase, JobPhase::closing);
  EXPECT_FALSE(journal.mutated);
  cancel = false;
  const auto entered = enter_apply_phase(context, cancel, {clock, sleep});
  ASSERT_EQ(verdict(entered), "ok");
  EXPECT_EQ(entered->phase, JobPhase::applying);
  EXPECT_EQ(entered->message, "Installing verified update");
  EXPECT_TRUE(entered->mutated);
  EXPECT_EQ(update::read_journal(context.folder, context.job).value(), *entered);
  installation.ask_to_close(context);
}

TEST_F(PortableJobRunner, ANewReceiverThatExitsUnacknowledgedIsRolledBack) {
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  before_launch = [](const std::string&, int started) {
    ::setenv("TESSALINE_PROBE_START", started == 0 ? "exit" : "ack", 1);
  };
  const auto outcome = run();
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::RolledBack);
  EXPECT_EQ(journal().phase, JobPhase::rolled_back);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(InstallerJobRunner, AFailedInstallerIsRolledBackWithTheRollbackSetup) {
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  before_launch = [](const std::string& name, int) {
    if (name == "setup.exe")
      ::setenv("TESSALINE_TEST_INSTALLER_EXIT", "1", 1);
    else
      ::unsetenv("TESSALINE_TEST_INSTALLER_EXIT");
  };
  const auto outcome = run();
  ::unsetenv("TESSALINE_TEST_INSTALLER_EXIT");
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::RolledBack);
  EXPECT_EQ(journal().phase, JobPhase::rolled_back);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(InstallerJobRunner, AnInstallerAskingForARestartEndsInRebootRequired) {
  testing::ScopedEnvironment exit_code{"TESSALINE_TEST_INSTALLER_EXIT", "3010"};
  const auto outcome = run();
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::RebootRequired);
  EXPECT_EQ(journal().phase, JobPhase::reboot_required);
  EXPECT_EQ(journal().installer_exit, 3010U);
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(installed_version(), "0.4.0");
}

TEST_F(PortableJobRunner, ARecoveryRunOfAnUnappliedJobIsRefused) {
  EXPECT_EQ(verdict(run(true)), "unapplied job cannot authorize recovery");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
}

TEST_F(PortableJobRunner, ARecoveryRunOfARebootRequiredJobEndsThereWithoutAcknowledging) {
  auto changed = journal();
  changed.phase = JobPhase::reboot_required;
  changed.mutated = true;
  write_journal(changed);
  update::PendingMarker marker{1, context->job.id, context->job.token};
  ASSERT_TRUE(write_job_marker(installation.install / ".tessaline-update.pending.json", marker));
  clock.advance(10'000s);
  const auto outcome = run(true);
  ASSERT_EQ(verdict(outcome), "ok");
  EXPECT_EQ(*outcome, UpdateOutcome::RebootRequired);
  EXPECT_FALSE(fs::exists(context->folder / "helper-ready.json"));
  EXPECT_TRUE(marker_present());
}

} // namespace
} // namespace tessaline::updater::test
