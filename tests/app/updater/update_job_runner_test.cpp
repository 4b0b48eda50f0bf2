/*
 * Runs whole update and recovery jobs in a scratch installation with real processes, then compares
 * the outcome with the journal, the marker and the files left on disk. SetUp starts the receiver,
 * creates its job and stages the packages; a test then bends one thing through the hooks, the
 * clock, the facts or the environment and calls run, which gives all of them to run_update_job.
 * What the run did is collected on the way in passed, progress, launches and launched. Recovery
 * tests first build the state of an interrupted updater with interrupt_after_apply_began and then
 * run with recover set. TearDown ends the started programs and checks that the user's data did not
 * change.
 */
#include "app/updater/update_job_runner.hpp"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/verified_launch.hpp"
#include "app/updater/backup.hpp"
#include "app/updater/file_swap.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/updater_errors.hpp"
#include "platform/file_replace.hpp"
#include "platform/ui_language.hpp"
#include "tests/app/updater/updater_job_support.hpp"
#include "tests/support/forked_check.hpp"

namespace tessaline::updater::test {
namespace {

using namespace std::chrono_literals;
using update::JobPhase;
using update::PackageKind;

// What stays on disk after each end of a run.
enum class RunEnd { complete, cancelled, rolled_back, recovery_required, reboot_required, error_before_applying };
// Several phases can be listed because an error before applying may stop the run on either side of
// the change to closing.
struct DiskState {
  std::vector<JobPhase> phases;
  bool marker;
  bool work_folders; // "backup" and, for a portable job, "candidate"
};
// marker_written counts for error_before_applying alone; each of the other ends settles by itself
// whether the marker stays.
DiskState expected_disk_state(RunEnd end, bool marker_written) {
  switch (end) {
  case RunEnd::complete:
    return {{JobPhase::complete}, false, true};
  // False for the work folders demands nothing: expect_disk_state then does not look at them,
  // since a job may be cancelled before or after they are made.
  case RunEnd::cancelled:
    return {{JobPhase::cancelled}, false, false};
  case RunEnd::rolled_back:
    return {{JobPhase::rolled_back}, false, true};
  case RunEnd::recovery_required:
    return {{JobPhase::recovery_required}, true, true};
  case RunEnd::reboot_required:
    return {{JobPhase::reboot_required}, true, true};
  case RunEnd::error_before_applying:
    return {{JobPhase::prepared, JobPhase::closing}, marker_written, true};
  }
  // Reached only by a value outside the enumeration. The empty list of phases then fails the phase
  // check.
  return {};
}

// A job handed over by the running 0.3.0 receiver: the job folder holds its packages and its copy of the updater,
// which the runner is told it runs as.
class JobRunner : public ::testing::Test {
protected:
  explicit JobRunner(PackageKind kind = PackageKind::portable)
      : kind_(kind), installation(kind == PackageKind::installer, "Tessaline", kind == PackageKind::portable) {
    // The body runs after the default member initializers, so this replaces the facts set there.
    // They have to name this folder as the registered installation, or it would not count as one
    // made by the installer.
    if (kind == PackageKind::installer)
      facts = platform::make_fixed_install_facts({.installer_location = installation.install.string()});
  }

  // The order follows a real hand-over: the receiver runs first, then the job is created, its
  // folder is filled with the packages, and the updater's copy comes last, as run passes that copy
  // off as its own executable.
  void SetUp() override {
    testing::put_files(data_folder(), user_data);
    receiver = installation.start("tessaline-app.exe", {"receiver", receiver_mode});
    context.emplace(installation.create_job(clock, kind_));
    installation.stage_installers(*context);
    installation.stage_portable(*context);
    ASSERT_TRUE(update::copy_job_helper(*context));
    // The receiver is asked to close once the runner waits for it.
    waiter.at_time = [this](const update::OpenedProcess&) -> std::uint32_t {
      // Called before the receiver is asked to close, so a test can look at the state, or cancel,
      // while the receiver still runs.
      if (on_wait)
        on_wait();
      // The close file doubles as the record that the request was made. The poll that makes it
      // grants up to 3000 ms of real time to exit, later ones none.
      if (fs::exists(installation.close_file()))
        return 0;
      installation.ask_to_close(*context);
      return 3000;
    };
  }
  void TearDown() override {
    // Whatever the run did, the user's data is as it was.
    std::map<std::string, std::string> data_after;
    // The whole folder is compared, so a file the run added would fail as well as one it changed
    // or removed.
    for (const auto& entry : fs::directory_iterator(data_folder()))
      data_after[entry.path().filename().string()] = testing::read_bytes(entry.path());
    EXPECT_EQ(data_after, user_data);
    platform::set_move_fault(nullptr);
    // Programs started by a run outlive it, and this list is the only place their IDs are kept.
    for (const auto pid : launched)
      ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  // Built anew for each run from the members as they are then, so a test may replace facts, sleep
  // or cancel up to the call of run.
  UpdateRunServices services() {
    return UpdateRunServices{
        .own_executable = [this]() -> Result<fs::path> { return own_executable; },
        .facts = *facts,
        .package_state = &package_state,
        .trust = [] { return Result<update::ReceiptTrust>(test_receipt_trust()); },
        .timing = {clock, sleep, waiter, &pass_hook},
        .launch =
            [this](const fs::path& executable, const std::vector<std::string>& arguments, const fs::path& folder,
                   const platform::OpenedObject* verified) {
              const auto name = executable.filename().string();
              // Runs before the start, so a variable set here is inherited by the program about to
              // start, and before the count goes up, so the first program is number 0.
              if (before_launch)
                before_launch(name, launches);
              // Counts attempts: a start the user declines is included, though it never gets into
              // launched.
              ++launches;
              // Stands for the elevation prompt being refused. Nothing is started, and the flag in
              // the failure tells the runner that it was the user's decision.
              if (name == declined)
                return std::expected<update::LaunchedProcess, update::LaunchFailure>(
                    std::unexpected(update::LaunchFailure{true, Error{"the user declined the prompt"}}));
              auto started = update::shell_launch_verified(executable, arguments, folder, verified);
              if (started)
                launched.push_back(started->identity.pid);
              return started;
            },
    };
  }

  // own_executable is filled in only when a test left it empty, and then keeps its value; a test
  // that runs several cases has to clear it in between.
  Result<UpdateOutcome> run(bool recover = false) {
    if (own_executable.empty())
      own_executable = context->folder / "tessaline-updater.exe";
    auto [sender, receiver_end] = channels::unbounded<ProgressUpdate>();
    auto outcome = run_update_job(context->job.id, context->job.token, recover, sender, cancel, services());
    // Drained after the run has returned, so nothing is still sending. The lines are appended, and
    // a second run in the same test would add to those of the first.
    while (auto line = receiver_end.try_recv())
      progress.push_back(*line);
    return outcome;
  }

  // Read from disk at each call, so it shows what a later updater would find and not what the run
  // held in memory.
  update::Journal journal() const { return update::read_journal(context->folder, context->job).value(); }
  // Bypasses the phase changes of persist_update_journal, which lets a test set a combination that
  // no orderly run reaches.
  void write_journal(const update::Journal& changed) const {
    ASSERT_TRUE(update::write_state_bytes(context->folder / "journal.json", update::write_journal(changed).value()));
  }
  bool marker_present() const { return fs::exists(installation.install / ".tessaline-update.pending.json"); }

  // The installation checked by sha256sum against each receipt's inventory: the version whose every file matches.
  std::string installed_version() const {
    // Neither version matching gives "mixed", and so would both. With two of the five files
    // swapped, each list has at least one file that differs, so none is counted. Files outside the
    // lists are not noticed.
    std::vector<std::string> matching;
    for (const auto& [version, files] :
         {std::pair{std::string("0.3.0"), installation.current_files}, {"0.4.0", installation.candidate_files}}) {
      // Kept outside the installation, so that checking it adds no file to it.
      const auto sums = installation.scratch.path() / ("sums-" + version);
      {
        std::ofstream out(sums);
        // The format sha256sum reads: the hash, two spaces, the name. The names are relative,
        // which is why the command first changes into the installation.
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
  // The lock file is left out because a run may create it and leaves it behind even when it
  // refuses to do anything. The pending marker is included, so a digest also shows a marker
  // written or replaced.
  std::string installation_digest() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(installation.install))
      if (entry.is_regular_file() && entry.path().filename() != ".tessaline-update.lock")
        all += entry.path().filename().string() + "=" + update::test::sha_hex(testing::read_bytes(entry.path())) + ";";
    return all;
  }

  // The job folder and the installation root hold what the end leaves; the lock file always stays, released.
  void expect_disk_state(RunEnd end, bool marker_written = false) {
    const auto expected = expected_disk_state(end, marker_written);
    const auto after = journal();
    EXPECT_NE(std::ranges::find(expected.phases, after.phase), expected.phases.end())
        << update::job_phase_debug_name(after.phase);
    EXPECT_EQ(marker_present(), expected.marker);
    for (const char* kept : {"job.json", "journal.json"})
      EXPECT_TRUE(fs::exists(context->folder / kept)) << kept;
    if (expected.work_folders) {
      EXPECT_TRUE(fs::exists(context->folder / "backup"));
      // Only a portable job extracts its package; an installer brings its files itself.
      if (kind_ == PackageKind::portable) {
        EXPECT_TRUE(fs::exists(context->folder / "candidate"));
      }
    }
    EXPECT_TRUE(fs::exists(installation.install / ".tessaline-update.lock"));
    // The file's presence does not tell a held lock from a released one, so the lock is taken once
    // here. This fails if the run still holds it.
    EXPECT_TRUE(update::acquire_install_gate(installation.install));
  }

  // The run ended in an orderly way with `expected`, the journal in `phase`.
  void expect_run_end(const Result<UpdateOutcome>& outcome, UpdateOutcome expected, JobPhase phase) {
    // Ends this helper on an error, because the outcome read next exists only on success.
    ASSERT_EQ(verdict(outcome), "ok");
    EXPECT_EQ(*outcome, expected);
    EXPECT_EQ(journal().phase, phase);
  }
  // The job cancelled with `message` before anything was installed.
  void expect_cancelled(const Result<UpdateOutcome>& outcome, std::string_view message) {
    // A cancellation is a successful result with its own outcome, not an error; the reason is
    // found in the journal's message.
    expect_run_end(outcome, UpdateOutcome::CancelledBeforeInstall, JobPhase::cancelled);
    EXPECT_EQ(journal().message, message);
    EXPECT_FALSE(marker_present());
    EXPECT_EQ(installed_version(), "0.3.0");
    expect_disk_state(RunEnd::cancelled);
  }

  // The state an updater leaves when it stops after its apply phase began: the receiver gone, the marker written,
  // the backup made, the journal in "applying" with the installation marked as changed.
  void interrupt_after_apply_began() {
    // The steps keep the order of a real run: receiver gone, closing, marker, backup, applying.
    // The backup has to be made while the files are still those of 0.3.0, because it is what a
    // rollback restores.
    installation.ask_to_close(*context);
    UpdaterInstallation::wait_gone(receiver);
    // Programs started later must not find the request that was meant for the old receiver.
    fs::remove(installation.close_file());
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, JobPhase::closing, "closing", false,
                                               {clock, sleep}));
    ASSERT_TRUE(write_pending_marker(*context));
    ASSERT_TRUE(create_backup(*context));
    // The installation counts as changed from here on, although no file has moved yet. A recovery
    // run has to assume that some did.
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, JobPhase::applying, "applying", true,
                                               {clock, sleep}));
  }

  fs::path data_folder() const { return installation.scratch.path() / "profile" / ".tessaline"; }

  PackageKind kind_;
  std::string receiver_mode = "release-ack";
  ManualClock clock{1'700'000'000'000};
  // Moves the virtual clock by the full delay and really sleeps 5 ms, so that the processes under
  // test get time to act while a long virtual wait passes quickly.
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) {
    clock.advance(delay);
    std::this_thread::sleep_for(5ms);
  };
  VirtualWaiter waiter{clock};
  std::function<void()> on_wait;
  // Sets the next program's behaviour: its name and how many programs were started before it.
  std::function<void(const std::string&, int)> before_launch;
  int launches = 0;
  // The program whose elevation prompt the user declines.
  std::string declined;
  UpdaterInstallation installation;
  update::ProcessIdentity receiver;
  std::optional<update::UpdateJobContext> context;
  std::unique_ptr<platform::InstallFacts> facts = platform::make_fixed_install_facts({});
  update::PackageIdentityState package_state;
  // Empty stands for the updater's copy in the job folder, which run fills in.
  fs::path own_executable;
  std::atomic<bool> cancel{false};
  std::vector<ProgressUpdate> progress;
  std::vector<std::uint32_t> launched;
  // Every point the run passed, in order.
  std::vector<std::string> passed;
  update::PassPointHook pass_hook = [this](std::string_view point) { passed.emplace_back(point); };
  testing::ScopedEnvironment start_mode{"TESSALINE_PROBE_START", "ack"};
  // Depends on the scratch folder of installation and so has to be declared after it. data_folder
  // lies below this profile.
  testing::ScopedEnvironment profile{"USERPROFILE", (installation.scratch.path() / "profile").string()};
  const std::map<std::string, std::string> user_data{{"config.toml", "[display]\nmonitor = 2\n"},
                                                     {"direct-trust.dat", std::string(64, '\x5a')},
                                                     {"direct-trust-lab.dat", std::string(48, '\x33')},
                                                     {"pencil-shortcuts.json", "{\"shortcuts\":[]}\n"}};
};

class PortableJobRunner : public JobRunner {
protected:
  // Holds the journal lock from the shutdown wait (which only reads the journal) until the apply gate tries for it,
  // after the receiver has gone, and cancels then.
  void cancel_at_the_apply_gate() {
    // The first poll takes the lock and later ones keep it. The wait itself is not disturbed,
    // since reading the journal needs no lock.
    on_wait = [this] {
      if (!held_lock)
        held_lock = update::lock_journal_state(context->folder, {clock, sleep}).value();
    };
    // A sleep of journal_lock_retry while the lock is held means that the apply gate has just
    // failed to get it. The flag is set before the lock is released, so the next try gets the lock
    // and finds the job cancelled. Cancelling earlier would end the shutdown wait instead.
    sleep = [this](std::chrono::milliseconds delay) {
      clock.advance(delay);
      if (held_lock && delay == update::journal_lock_retry) {
        cancel = true;
        held_lock.reset();
      }
    };
  }
  update::JournalLock held_lock;

  // The swap of the candidate's files stopped by a failing move after two files.
  void swap_two_files() {
    int moves = 0;
    // Moves 1 and 2 go through and the third fails, which leaves two new files beside three old
    // ones.
    platform::set_move_fault([&](const fs::path&, const fs::path&) -> std::optional<platform::FileFailure> {
      if (++moves > 2)
        return platform::FileFailure{"Input/output error (os error 5)"};
      return std::nullopt;
    });
    EXPECT_FALSE(replace_installation_files(installation.candidate_folder, installation.install,
                                            update::artifact_for_kind(context->candidate, PackageKind::portable).files,
                                            context->job.id));
    // The fault refers to the local counter, so it must not stay in place after this function
    // returns.
    platform::set_move_fault(nullptr);
    EXPECT_EQ(installed_version(), "mixed");
  }
  // A successor receiver this job started, as the journal names it.
  update::ProcessIdentity record_successor(const std::vector<std::string>& arguments) {
    // Started before the journal is changed, because the journal needs the identity of a running
    // process. Replacing just candidate_process keeps the phase and the flag the test has set up.
    const auto successor = installation.start("tessaline-app.exe", arguments);
    auto changed = journal();
    changed.candidate_process = successor;
    write_journal(changed);
    return successor;
  }
};
class StubbornReceiverJobRunner : public JobRunner {
protected:
  // SetUp runs after construction and reads the mode then, so setting it here is early enough.
  StubbornReceiverJobRunner() { receiver_mode = "ignore-closing"; }
};
class InstallerJobRunner : public JobRunner {
protected:
  InstallerJobRunner() : JobRunner(PackageKind::installer) {}
};

// The interface language the updater settles on, with the progress lines a normal run then sends.
struct RunLanguage {
  const char* locale;
  std::uint16_t language_id;
  std::vector<ProgressUpdate> progress;
  // GoogleTest finds this by argument-dependent lookup and prints the locale instead of the
  // parameter's bytes.
  friend void PrintTo(const RunLanguage& language, std::ostream* out) { *out << language.locale; }
};
class PortableRunInLanguage : public PortableJobRunner, public ::testing::WithParamInterface<RunLanguage> {};

// GoogleTest accepts only letters, digits and underscores in these names, so the locale with its
// hyphen and dot cannot serve as one.
INSTANTIATE_TEST_SUITE_P(EachLanguage, PortableRunInLanguage,
                         ::testing::Values(RunLanguage{"en_US.UTF-8",
                                                       0x0409,
                                                       {{"Saving settings and waiting for Tessaline to exit...", true},
                                                        {"Installing the verified update. Keep this window open.",
                                                         false}}},
                                           RunLanguage{"zh_CN.UTF-8",
                                                       0x0804,
                                                       {{"正在保存设置并等待 Tessaline 退出…", true},
                                                        {"正在安装已验证的更新，请保持此窗口打开。", false}}}),
                         [](const auto& info) { return info.param.language_id == 0x0804 ? "Chinese" : "English"; });

TEST_P(PortableRunInLanguage, ANormalRunInstallsAndCompletes) {
  const auto& language = GetParam();
  // Absent before the run, so the file found during the wait was written by the run.
  EXPECT_FALSE(fs::exists(context->folder / "helper-ready.json"));
  // The language is settled once per process, so the run has a process of its own; what the run sends and what
  // the waits saw stay in it.
  EXPECT_EQ(testing::forked_check([&] {
              // Has to come before anything in this process asks for the language, as the first
              // answer stays.
              testing::use_only_lang(language.locale);
              EXPECT_EQ(platform::user_default_ui_language(), language.language_id);
              // While the receiver is waited for: the journal "closing", the marker written, the hand-over
              // acknowledged.
              std::optional<std::tuple<JobPhase, bool, bool>> at_the_wait;
              // Only the first poll is recorded; a later one could already see a different state.
              on_wait = [&] {
                if (!at_the_wait)
                  at_the_wait.emplace(journal().phase, marker_present(),
                                      fs::exists(context->folder / "helper-ready.json"));
              };
              const auto outcome = run();
              EXPECT_EQ(verdict(outcome), "ok");
              // The fallback differs from the expected value, so an error fails the comparison
              // instead of being dereferenced.
              EXPECT_EQ(outcome.value_or(UpdateOutcome::RecoveryRequired), UpdateOutcome::Complete);
              EXPECT_EQ(progress, language.progress);
              // An optional left empty is unequal to any tuple, so this also fails when the run
              // never got to the wait.
              EXPECT_EQ(at_the_wait, std::tuple(JobPhase::closing, true, true));
              // TearDown of the parent cannot do this: the list was filled in the child, and the
              // parent's copy is empty.
              for (const auto pid : launched)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
              // The parent does not see failures recorded in the child, so they are passed on
              // through the result of the check.
              return !::testing::Test::HasFailure();
            }),
            0)
      << language.locale;
  // From here on the parent reads the disk, the one thing it shares with the child's run.
  const auto after = journal();
  EXPECT_EQ(after.phase, JobPhase::complete);
  EXPECT_EQ(after.message, "Verified receiver startup acknowledged");
  EXPECT_TRUE(after.mutated);
  EXPECT_FALSE(marker_present());
  for (const char* kept : {"backup", "candidate", "job.json", "journal.json", "helper-ready.json"})
    EXPECT_TRUE(fs::exists(context->folder / kept)) << kept;
  EXPECT_TRUE(fs::exists(installation.install / ".tessaline-update.lock"));
  EXPECT_TRUE(update::acquire_install_gate(installation.install));
  EXPECT_EQ(installed_version(), "0.4.0");
  expect_disk_state(RunEnd::complete);
}

// The points a test build can stop the updater at, each where its state is already on disk: around every journal
// change, after the hand-over's acknowledgement, before each file moves, after the started receiver is named.
TEST_F(PortableJobRunner, ANormalRunPassesEveryPointInOrder) {
  ASSERT_EQ(verdict(run()), "ok");
  // The five swap points are the five files of a version. The pair for restarting comes twice
  // because the journal is written twice in that phase: on entering it, and again before
  // "launched" to name the receiver that was started.
  EXPECT_EQ(passed, (std::vector<std::string>{
                        "before:closing",
                        "after:closing",
                        "acknowledged",
                        "before:applying",
                        "after:applying",
                        "swap:1",
                        "swap:2",
                        "swap:3",
                        "swap:4",
                        "swap:5",
                        "before:restarting",
                        "after:restarting",
                        "before:restarting",
                        "after:restarting",
                        "launched",
                        "before:complete",
                        "after:complete",
                    }));
}

TEST_F(InstallerJobRunner, ANormalRunRunsTheInstallerAndCompletes) {
  expect_run_end(run(), UpdateOutcome::Complete, JobPhase::complete);
  const auto after = journal();
  EXPECT_EQ(after.installer_exit, 0U);
  EXPECT_FALSE(marker_present());
  EXPECT_TRUE(fs::exists(context->folder / "helper-ready.json"));
  EXPECT_EQ(installed_version(), "0.4.0");
  expect_disk_state(RunEnd::complete);
}

// Refusals before anything changes: the installation, the journal and the marker stay as they were.
TEST_F(PortableJobRunner, RefusalsBeforeAnyChangeLeaveEverythingAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  // Taken once for all the cases, as none of them may move the journal. A change made by one case
  // would also show in those after it.
  const auto before_journal = journal();
  std::optional<update::InstallGate> other_gate;
  // Each case spoils a single condition. For the last one, 601 s is one second more than the ten
  // minutes a consent lasts.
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
         // The uninstaller's file and the registered location together make the portable folder
         // look like an installation of the installer.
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
    // Destroyed and constructed again in the same place, so that what was found out for one case
    // is not remembered in the next. "packaged" and "unknown package" need a fresh answer each.
    package_state.~PackageIdentityState();
    new (&package_state) update::PackageIdentityState();
    other_gate.reset();
    test.arrange();
    const auto outcome = run();
    // Compares the beginning only, as an error may go on with details.
    EXPECT_TRUE(verdict(outcome).starts_with(test.error)) << verdict(outcome);
    EXPECT_EQ(journal().phase, before_journal.phase);
    EXPECT_FALSE(journal().mutated);
    EXPECT_FALSE(marker_present());
    // The arrangement is undone before the digest is compared: the first digest was taken without
    // "unins000.exe". Removing that file does nothing in the cases that did not write it.
    other_gate.reset();
    fs::remove(installation.install / "unins000.exe");
    EXPECT_EQ(installation_digest(), digest);
    EXPECT_EQ(installed_version(), "0.3.0");
  }
}

TEST_F(PortableJobRunner, AChangedInstalledFileIsRefused) {
  // Changes a text file and no program, which shows that the check covers the whole inventory. The
  // refusal comes before the journal moves.
  testing::write_bytes(installation.install / "README.txt", "Tessaline 9.9.9\n");
  EXPECT_EQ(verdict(run()), "update file digest mismatch");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
  EXPECT_FALSE(marker_present());
}

TEST_F(PortableJobRunner, AJobFromAnotherInstalledVersionIsRefused) {
  // The job and its receipts agree with each other, but the version they say is installed is not this updater's.
  const auto older = testing::make_test_release("0.2.9", installation.current_files, installation.current.setup,
                                                installation.current.portable);
  const files::Sleeper no_wait = [](std::chrono::milliseconds) {};
  const update::JobCreationServices creation{crypto::system_random(), {clock, no_wait}, "0.2.9"};
  const auto created = update::create_update_job(installation.install, PackageKind::portable, verified(older),
                                                 verified(installation.candidate), creation);
  ASSERT_EQ(verdict(created), "ok");
  // Replaces the job SetUp made. The new one has a folder of its own, so the package and the
  // updater's copy have to be put there again.
  context.emplace(update::open_update_job(created->job.id, created->job.token, test_receipt_trust()).value());
  installation.stage_portable(*context);
  ASSERT_TRUE(update::copy_job_helper(*context));
  const auto before = journal();
  const auto digest = installation_digest();
  EXPECT_EQ(verdict(run()), "current-version receipt does not match the installed version");
  EXPECT_EQ(journal(), before);
  EXPECT_EQ(installation_digest(), digest);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
  // None of them exists, so the version is compared before the hand-over is acknowledged and
  // before any work folder is made.
  for (const char* absent : {"helper-ready.json", "backup", "candidate"})
    EXPECT_FALSE(fs::exists(context->folder / absent)) << absent;
}

TEST_F(PortableJobRunner, AGoneReceiverIsRefused) {
  // The receiver leaves in an orderly way, but before the updater starts. Its consent cannot be
  // confirmed without the running process.
  installation.ask_to_close(*context);
  UpdaterInstallation::wait_gone(receiver);
  fs::remove(installation.close_file());
  EXPECT_EQ(verdict(run()), "consenting receiver has changed");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, AJournalAlreadyClosingIsRefusedAfterBackupAndExtraction) {
  // Takes the step to closing ahead of the run, so that the run's own step to closing is the one
  // refused. By then the backup and the candidate have been made, and they stay.
  ASSERT_TRUE(
      update::persist_update_journal(context->folder, context->job, JobPhase::closing, "test", false, {clock, sleep}));
  EXPECT_EQ(verdict(run()), "illegal updater phase transition");
  EXPECT_TRUE(fs::exists(context->folder / "backup"));
  EXPECT_TRUE(fs::exists(context->folder / "candidate"));
  EXPECT_EQ(journal().phase, JobPhase::closing);
  EXPECT_EQ(installed_version(), "0.3.0");
  expect_disk_state(RunEnd::error_before_applying);
}

TEST_F(PortableJobRunner, CancelledBeforeShutdown) {
  cancel = true;
  expect_cancelled(run(), "Cancelled before shutdown");
}

TEST_F(PortableJobRunner, CancelledDuringTheWait) {
  // The hand-over has been acknowledged by now, so the reason recorded is that of the wait and not
  // the "Cancelled before shutdown" of an earlier cancellation.
  on_wait = [this] { cancel = true; };
  expect_cancelled(run(), "cancelled before installation");
  EXPECT_EQ(passed, (std::vector<std::string>{"before:closing", "after:closing", "acknowledged", "before:cancelled",
                                              "after:cancelled"}));
}

TEST_F(PortableJobRunner, ACancellationAfterTheReceiverExitedIsRefusedAtTheApplyGate) {
  cancel_at_the_apply_gate();
  // After the receiver has gone a cancellation is an error and not a cancelled job: the journal
  // stays in closing and the marker stays in place, unlike after a cancellation during the wait.
  EXPECT_EQ(verdict(run()), "cancelled before installation");
  EXPECT_FALSE(update::check_update_process_identity(receiver));
  EXPECT_EQ(journal().phase, JobPhase::closing);
  EXPECT_FALSE(journal().mutated);
  EXPECT_TRUE(cancel);
  expect_disk_state(RunEnd::error_before_applying, true);
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST(ApplyGate, ACancellationUnderTheLockLeavesTheJournalClosing) {
  ManualClock clock{1'700'000'000'000};
  const files::Sleeper sleep = [&](std::chrono::milliseconds delay) { clock.advance(delay); };
  UpdaterInstallation installation;
  installation.start("tessaline-app.exe", {"receiver", "release-ack"});
  auto context = installation.create_job(clock);
  // The apply phase can be entered only from closing, so the journal is brought there first.
  ASSERT_TRUE(
      update::persist_update_journal(context.folder, context.job, JobPhase::closing, "closing", false, {clock, sleep}));
  std::atomic<bool> cancel{true};
  EXPECT_EQ(verdict(enter_apply_phase(context, cancel, {clock, sleep})), "cancelled before installation");
  auto journal = update::read_journal(context.folder, context.job).value();
  EXPECT_EQ(journal.phase, JobPhase::closing);
  EXPECT_FALSE(journal.mutated);
  // The refusal changed nothing, so the same job can enter the phase as soon as the flag is
  // cleared.
  cancel = false;
  const auto entered = enter_apply_phase(context, cancel, {clock, sleep});
  ASSERT_EQ(verdict(entered), "ok");
  EXPECT_EQ(entered->phase, JobPhase::applying);
  EXPECT_EQ(entered->message, "Installing verified update");
  EXPECT_TRUE(entered->mutated);
  // The journal returned is the one on disk, so the caller can go on with it without reading
  // again.
  EXPECT_EQ(update::read_journal(context.folder, context.job).value(), *entered);
  // The receiver ran all the while: entering the phase does not look for its exit, which the
  // caller has to wait for beforehand.
  installation.ask_to_close(context);
}

TEST_F(PortableJobRunner, ANewReceiverThatExitsUnacknowledgedIsRolledBack) {
  // A rollback ends with a receiver of 0.3.0 acknowledging its start, so each test that expects a
  // completed rollback sets this version.
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  // Program 0 is the new receiver, which exits at once and causes the rollback. The next one is
  // the restored receiver, which has to acknowledge or the rollback would not complete.
  before_launch = [](const std::string&, int started) {
    ::setenv("TESSALINE_PROBE_START", started == 0 ? "exit" : "ack", 1);
  };
  expect_run_end(run(), UpdateOutcome::RolledBack, JobPhase::rolled_back);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
  expect_disk_state(RunEnd::rolled_back);
}

TEST_F(InstallerJobRunner, AFailedInstallerIsRolledBackWithTheRollbackSetup) {
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  // Only "setup.exe" is given the failing code. The variable would also count for
  // "rollback-setup.exe", so it is removed before any other program starts.
  before_launch = [](const std::string& name, int) {
    if (name == "setup.exe")
      ::setenv("TESSALINE_TEST_INSTALLER_EXIT", "1", 1);
    else
      ::unsetenv("TESSALINE_TEST_INSTALLER_EXIT");
  };
  const auto outcome = run();
  ::unsetenv("TESSALINE_TEST_INSTALLER_EXIT");
  expect_run_end(outcome, UpdateOutcome::RolledBack, JobPhase::rolled_back);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
  expect_disk_state(RunEnd::rolled_back);
}

// The installer's exit is recorded by journal changes of their own, before the installer starts and after it ended.
TEST_F(InstallerJobRunner, AnInstallerRunPassesEachRecordOfTheInstallerExitAsApplying) {
  ASSERT_EQ(verdict(run()), "ok");
  // The first pair for applying enters the phase, the second is written before the installer
  // starts and the third after it ended. There are no swap points, because the installer moves the
  // files.
  EXPECT_EQ(passed, (std::vector<std::string>{
                        "before:closing",
                        "after:closing",
                        "acknowledged",
                        "before:applying",
                        "after:applying",
                        "before:applying",
                        "after:applying",
                        "before:applying",
                        "after:applying",
                        "before:restarting",
                        "after:restarting",
                        "before:restarting",
                        "after:restarting",
                        "launched",
                        "before:complete",
                        "after:complete",
                    }));
}

TEST_F(InstallerJobRunner, ARecoveryRunWithoutARecordedInstallerExitAsksForManualRecovery) {
  // Leaves the journal in applying with no exit recorded, so a later run cannot tell whether the
  // installer was started or how far it got. It therefore starts nothing and keeps the marker.
  interrupt_after_apply_began();
  expect_run_end(run(true), UpdateOutcome::RecoveryRequired, JobPhase::recovery_required);
  EXPECT_EQ(journal().message, "Installer exit was not recorded; preserve files for manual recovery");
  EXPECT_TRUE(fs::exists(context->folder / "helper-ready.json"));
  EXPECT_EQ(launches, 0);
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(InstallerJobRunner, AnInstallerAskingForARestartEndsInRebootRequired) {
  // 3010 is the Windows code for success with a restart needed. The test installer copies its
  // files before it reports the code, so the new version is in place while the marker still waits
  // for the restart.
  testing::ScopedEnvironment exit_code{"TESSALINE_TEST_INSTALLER_EXIT", "3010"};
  expect_run_end(run(), UpdateOutcome::RebootRequired, JobPhase::reboot_required);
  EXPECT_EQ(journal().installer_exit, 3010U);
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(installed_version(), "0.4.0");
  expect_disk_state(RunEnd::reboot_required);
}

TEST_F(StubbornReceiverJobRunner, AReceiverThatNeverExitsCancelsTheJob) {
  expect_cancelled(run(), "Tessaline did not exit; installation was not started");
  // The receiver is left running: a job that gives up waiting does not end it by force.
  EXPECT_TRUE(update::check_update_process_identity(receiver));
}

TEST_F(PortableJobRunner, AReusedReceiverIdIsRefused) {
  auto job = context->job;
  // The same process ID with another creation time is another process. The change goes into
  // "job.json" because the run is given only the job's ID and token and reads the rest from there.
  job.receiver.created += 1;
  ASSERT_TRUE(update::write_job_file(context->folder / "job.json", job));
  EXPECT_EQ(verdict(run()), "consenting receiver has changed");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, ASuccessorThatIgnoresTheAbortRequestLeavesRecoveryRequired) {
  ::setenv("TESSALINE_PROBE_START", "silent", 1);
  // This receiver neither acknowledges nor leaves when asked. Files are not restored under a
  // running process, so 0.4.0 stays installed with its marker.
  expect_run_end(run(), UpdateOutcome::RecoveryRequired, JobPhase::recovery_required);
  EXPECT_TRUE(fs::exists(context->folder / "abort-successor.json"));
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(installed_version(), "0.4.0");
  expect_disk_state(RunEnd::recovery_required);
}

TEST_F(PortableJobRunner, AnotherProductProcessLeavesRecoveryRequired) {
  // The new receiver exits at once, which would normally lead to a rollback. The settings window
  // started just before it is what prevents that, as it still runs from the installation.
  before_launch = [this](const std::string&, int) {
    ::setenv("TESSALINE_PROBE_START", "exit", 1);
    installation.start("tessaline-settings.exe", {"settings", "ignore-closing"});
  };
  expect_run_end(run(), UpdateOutcome::RecoveryRequired, JobPhase::recovery_required);
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(installed_version(), "0.4.0");
  expect_disk_state(RunEnd::recovery_required);
}

TEST_F(InstallerJobRunner, ADeclinedInstallerPromptLeavesRecoveryRequiredWithoutRollback) {
  declined = "setup.exe";
  expect_run_end(run(), UpdateOutcome::RecoveryRequired, JobPhase::recovery_required);
  const auto after = journal();
  EXPECT_TRUE(after.message.starts_with(process_outcome_uncertain_text)) << after.message;
  // The installer was the only program tried: neither the rollback installer nor a receiver is
  // started after a declined prompt.
  EXPECT_EQ(launches, 1);
  EXPECT_TRUE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
  expect_disk_state(RunEnd::recovery_required);
}

TEST_F(PortableJobRunner, ARecoveryRunRollsAnInterruptedSwapBack) {
  interrupt_after_apply_began();
  swap_two_files();
  // Far beyond the ten minutes of a consent. A recovery run must not depend on its age, or an
  // interrupted installation could not be repaired later.
  clock.advance(10'000s);
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  expect_run_end(run(true), UpdateOutcome::RolledBack, JobPhase::rolled_back);
  EXPECT_TRUE(fs::exists(context->folder / "helper-ready.json"));
  // All five files pass a swap point although only two had been replaced: the rollback restores
  // the complete version and does not work out which files had moved. The phases for closing and
  // applying do not appear again.
  EXPECT_EQ(passed, (std::vector<std::string>{
                        "acknowledged",
                        "before:rolling_back",
                        "after:rolling_back",
                        "swap:1",
                        "swap:2",
                        "swap:3",
                        "swap:4",
                        "swap:5",
                        "before:restarting_source",
                        "after:restarting_source",
                        "before:restarting_source",
                        "after:restarting_source",
                        "launched",
                        "before:rolled_back",
                        "after:rolled_back",
                    }));
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, ARecoveryRunBesideARunningSuccessorRestoresNothing) {
  interrupt_after_apply_began();
  swap_two_files();
  // A successor this job started, which keeps running whatever it is asked.
  record_successor({"receiver", "ignore-closing"});
  expect_run_end(run(true), UpdateOutcome::RecoveryRequired, JobPhase::recovery_required);
  EXPECT_EQ(journal().message, "An existing process is still running; no files were restored");
  EXPECT_TRUE(marker_present());
  // The half-swapped state is kept as it was found, since restoring files beside the running
  // successor is refused.
  EXPECT_EQ(installed_version(), "mixed");
}

TEST_F(PortableJobRunner, ARecoveryRunRollsBackOnceTheSuccessorLeavesWhenAsked) {
  interrupt_after_apply_began();
  swap_two_files();
  update::ProcessIdentity successor;
  {
    // A successor that runs until "abort-successor.json" asks it to go.
    testing::ScopedEnvironment abort_mode{"TESSALINE_PROBE_START", "abort"};
    // The block limits the mode to this successor; the receiver started after the rollback has to
    // acknowledge as usual.
    successor = record_successor({"--update-job", context->job.id, "--update-token", context->job.token});
  }
  // Makes sure that the successor is still running, so that its absence after the run is the
  // effect of the request.
  ASSERT_TRUE(update::check_update_process_identity(successor));
  testing::ScopedEnvironment version{"TESSALINE_PROBE_VERSION", "0.3.0"};
  expect_run_end(run(true), UpdateOutcome::RolledBack, JobPhase::rolled_back);
  EXPECT_FALSE(update::check_update_process_identity(successor));
  EXPECT_FALSE(marker_present());
  EXPECT_EQ(installed_version(), "0.3.0");
}

TEST_F(PortableJobRunner, ARecoveryRunRefusesAMarkerOfAnotherJob) {
  interrupt_after_apply_began();
  swap_two_files();
  const update::PendingMarker other{1, std::string(32, 'e'), std::string(64, 'f')};
  ASSERT_TRUE(write_job_marker(installation.install / ".tessaline-update.pending.json", other));
  // Taken after the foreign marker was written, so both comparisons start from exactly what the
  // run finds.
  const auto before = journal();
  const auto digest = installation_digest(); // the marker included
  EXPECT_EQ(verdict(run(true)), "pending installation belongs to another job");
  EXPECT_EQ(journal(), before);
  EXPECT_EQ(installation_digest(), digest);
  // The marker is checked before the hand-over is acknowledged, so whoever started the updater
  // gets no sign that it took over the job.
  EXPECT_FALSE(fs::exists(context->folder / "helper-ready.json"));
  EXPECT_EQ(launches, 0);
}

TEST_F(PortableJobRunner, ARecoveryRunOfAJobStillClosingIsRefused) {
  interrupt_after_apply_began();
  auto changed = journal();
  // The installation stays marked as changed, so the phase alone makes the job unfit for recovery.
  changed.phase = JobPhase::closing;
  write_journal(changed);
  EXPECT_EQ(verdict(run(true)), "invalid recovery phase");
  EXPECT_EQ(journal().phase, JobPhase::closing);
}

TEST_F(PortableJobRunner, ARecoveryRunOfAnUnappliedJobIsRefused) {
  // The job is as SetUp left it: prepared, with nothing changed, so there is nothing to restore.
  EXPECT_EQ(verdict(run(true)), "unapplied job cannot authorize recovery");
  EXPECT_EQ(journal().phase, JobPhase::prepared);
}

TEST_F(PortableJobRunner, ARecoveryRunOfARebootRequiredJobEndsThereWithoutAcknowledging) {
  auto changed = journal();
  changed.phase = JobPhase::reboot_required;
  // A restart is asked for only after the installer ran, so the record has to say that the
  // installation was changed.
  changed.mutated = true;
  write_journal(changed);
  // Names this job by ID and token; with those of another job the run would be refused before it
  // looked at the phase.
  update::PendingMarker marker{1, context->job.id, context->job.token};
  ASSERT_TRUE(write_job_marker(installation.install / ".tessaline-update.pending.json", marker));
  clock.advance(10'000s);
  // The run reports the same end again and leaves the marker, as the restart is still due.
  expect_run_end(run(true), UpdateOutcome::RebootRequired, JobPhase::reboot_required);
  EXPECT_FALSE(fs::exists(context->folder / "helper-ready.json"));
  EXPECT_TRUE(marker_present());
}

} // namespace
} // namespace tessaline::updater::test
