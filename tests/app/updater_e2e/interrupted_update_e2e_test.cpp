#include <signal.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/updater_e2e/update_run.hpp"

// An update killed (SIGKILL) at one point of its run, the real updater having stopped itself there (the test build's
// stop hook), and then what the user meets on the next starts of the receiver: whatever happened, the installation
// is one whole version, the user's settings and trust are untouched, the job keeps what a repair needs, and at most
// one receiver runs.
namespace tessaline::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The live programs running from below `folder`, by process ID and program (a replaced one without the " (deleted)"
// the system appends). Zombies have no program and are not counted.
std::map<pid_t, fs::path> programs_under(const fs::path& folder) {
  std::map<pid_t, fs::path> found;
  if (folder.empty())
    return found;
  for (const pid_t pid : update_run_detail::processes_under(folder)) {
    std::string exe = update_run_detail::exe_of(pid);
    if (constexpr std::string_view deleted = " (deleted)"; exe.ends_with(deleted))
      exe.resize(exe.size() - deleted.size());
    if (!exe.empty())
      found.emplace(pid, exe);
  }
  return found;
}

bool is_stopped(pid_t pid) {
  const std::string stat = read_bytes(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'T';
}

// How often the table looks at what runs: a process's start or end announces itself in no file.
constexpr auto process_poll = 50ms;

// Where an installer is held: the first updater's, or the rollback setup of the first recovery run.
enum class HeldInstaller { none, first, recovery };

struct Row {
  const char* name;
  UpdateKind kind;
  // Where the first updater (the one the settings side hands the job to) stops and is killed; none when the kill
  // comes while an installer runs.
  const char* stop_at;
  // Where the first recovery run, launched by a start of the receiver, stops and is killed; none when empty.
  const char* recovery_stop_at = "";
  // The updater whose installer runs when it is killed (the installer then finishes).
  HeldInstaller held_installer = HeldInstaller::none;
  // The 0.4.0 receiver the updater starts exits at once: it finds no saved settings (the updater's, and so its,
  // home folder has none).
  bool candidate_exits = false;
  const char* dialog_script = "";
  const char* installer_exit = "0";
  // The journal's phase and message at the end, as Python's json reads them.
  const char* phase;
  const char* message;
  // The version the installation matches, file for file.
  const char* installed = "0.3.0";
  // The version of the one receiver running at the end; none when empty (every start is refused).
  const char* running = "0.3.0";
  bool marker_at_end = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class InterruptedUpdate : public ::testing::TestWithParam<Row> {
protected:
  InterruptedUpdate() : run(GetParam().kind) {
    write_bytes(run.dialog_script(), std::string(GetParam().dialog_script) + "\n");
    if (GetParam().held_installer != HeldInstaller::first)
      write_bytes(installer_go(), "");
  }

  fs::path installer_go() const { return run.session.root() / "installer-go"; }

  std::map<pid_t, fs::path> receivers() const {
    auto found = programs_under(run.install());
    std::erase_if(found, [](const auto& entry) { return entry.second.filename() != "tessaline-app.exe"; });
    return found;
  }

  // Waits until an updater running from the job folder has stopped itself, and gives it.
  std::optional<pid_t> wait_for_stopped_updater() {
    std::optional<pid_t> stopped;
    wait_for(
        [&] {
          for (const auto& [pid, exe] : programs_under(run.job_folder()))
            if (exe.filename() == "tessaline-updater.exe" && is_stopped(pid))
              stopped = pid;
          return stopped.has_value();
        },
        {}, 90s, process_poll);
    return stopped;
  }

  // Waits until the updater runs its installer ("/LOG=" written), kills the updater and lets the installer go on
  // to its end.
  void kill_while_installing(const char* log) {
    ASSERT_TRUE(wait_for([&] { return fs::exists(run.job_folder() / log); }, {run.job_folder()}, 90s, process_poll))
        << log;
    for (const auto& [pid, exe] : programs_under(run.job_folder()))
      if (exe.filename() == "tessaline-updater.exe")
        kill_program(pid);
    write_bytes(installer_go(), "");
  }

  void kill_program(pid_t pid) {
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(wait_for([&] { return !programs_under(run.job_folder()).contains(pid); }, {}, 10s, process_poll));
  }

  // Waits until what runs from the scratch folder has come to rest, and tells what still ran when it did not within
  // the bound: no updater, installer or settings program runs, and every receiver that runs is past its start. The
  // iPad draws one stroke through each receiver it connects to, and a receiver connects only once its start is
  // through: an ordinary start past the update gate, a restarted one once its start is committed. So a receiver
  // seen since the last rest is past its start once a stroke has come for it; until then it may still be refused,
  // launch a recovery run or exit for want of its helper, and is waited for. At most one receiver is meant to run
  // at a time, so strokes are counted against receivers, not matched to them.
  std::string settle() {
    std::string running;
    const bool rested = wait_for(
        [&] {
          const auto now = programs_under(run.session.root());
          running.clear();
          std::vector<pid_t> starting;
          bool others = false;
          for (const auto& [pid, exe] : now) {
            running += std::to_string(pid) + " " + exe.string() + "\n";
            if (exe.parent_path() != run.install() || exe.filename() != "tessaline-app.exe")
              others = true;
            else if (!past_start.contains(pid))
              starting.push_back(pid);
          }
          const std::size_t strokes = run.strokes();
          if (others || strokes - strokes_counted < starting.size())
            return false;
          past_start.insert(starting.begin(), starting.end());
          strokes_counted = strokes;
          return true;
        },
        {run.session.root()}, 150s, process_poll);
    return rested ? std::string() : "still running:\n" + running + run.all_errors();
  }

  // The user quits a receiver that runs and starts Tessaline again; with `stop_at` a recovery run it launches
  // stops there. The start is kept to the test's end (dropping it would end its process group). Returns once the
  // start's shell has handed its place to the receiver (before that, nothing of it runs from the installation).
  const RunProgram& start_again(const std::string& stop_at = "") {
    for (const auto& [pid, exe] : receivers()) {
      ::kill(pid, SIGTERM);
      EXPECT_TRUE(wait_for([&, pid = pid] { return !receivers().contains(pid); }, {}, 30s, process_poll));
      past_start.erase(pid);
    }
    std::vector<std::string> environment;
    if (!stop_at.empty())
      environment.push_back("TESSALINE_UPDATER_STOP_AT=" + stop_at);
    const auto& started = starts.emplace_back(run.start("tessaline-app.exe", {}, environment));
    const auto pid = started.process.id();
    EXPECT_TRUE(wait_for(
        [&] {
          const std::string exe = update_run_detail::exe_of(pid);
          return exe.empty() || exe.starts_with(run.install().string() + "/");
        },
        {}, 10s, std::chrono::milliseconds(5)));
    return started;
  }

  // The job folder keeps its records and a backup that is the whole installed version, file for file.
  // Until a finished job is swept, its package and updater copy stay too.
  void expect_job_kept(const Row& row) const {
    const auto folder = run.job_folder();
    for (const char* kept :
         {"job.json", "journal.json", "updates-v1.json", "updates-v1.sig", "current-v1.json", "current-v1.sig"})
      EXPECT_TRUE(fs::exists(folder / kept)) << kept;
    if (std::string_view(row.phase) == "recovery_required" || std::string_view(row.phase) == "reboot_required") {
      for (const char* kept :
           {row.kind == UpdateKind::portable ? "portable.zip" : "setup.exe", "tessaline-updater.exe"})
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
      if (row.kind == UpdateKind::installer) {
        EXPECT_TRUE(fs::exists(folder / "rollback-setup.exe"));
      }
    }
    for (const auto& [name, bytes] : run.installation->current_files)
      EXPECT_TRUE(fs::exists(folder / "backup" / name) && read_bytes(folder / "backup" / name) == bytes) << name;
  }

  UpdateRun run;
  std::deque<RunProgram> starts;
  // The receivers known to be past their start, and the strokes already counted for them.
  std::set<pid_t> past_start;
  std::size_t strokes_counted = 0;
  ScopedEnvironment installer_wait{"TESSALINE_TEST_INSTALLER_WAIT", installer_go().string()};
  ScopedEnvironment installer_exit{"TESSALINE_TEST_INSTALLER_EXIT", std::string(GetParam().installer_exit)};
};

TEST_P(InterruptedUpdate, EndsWithOneWholeVersionAndAtMostOneReceiver) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  const auto first_receiver = receivers().begin()->first;
  past_start.insert(first_receiver);
  strokes_counted = run.strokes();
  std::vector<std::string> environment;
  if (*row.stop_at != '\0')
    environment.push_back(std::string("TESSALINE_UPDATER_STOP_AT=") + row.stop_at);
  if (row.candidate_exits) {
    fs::create_directories(run.session.root() / "home-without-settings");
    environment.push_back("HOME=" + (run.session.root() / "home-without-settings").string());
  }
  run.start_driver(environment);

  if (row.held_installer == HeldInstaller::first) {
    ASSERT_NO_FATAL_FAILURE(kill_while_installing("install.log"));
  } else {
    const auto stopped = wait_for_stopped_updater();
    ASSERT_TRUE(stopped) << "the updater did not stop at " << row.stop_at << "\n" << run.all_errors();
    // A stopped updater still counts as alive. One stopped once it has acknowledged the job is killed only after
    // the settings side has seen that (killed sooner, the settings side would find a dead helper and revoke);
    // at "acknowledged" also after the receiver has handed over and exited.
    const std::string_view stop = row.stop_at;
    if (stop != "before:closing" && stop != "after:closing") {
      EXPECT_TRUE(run.wait_for_hand_over()) << run.all_errors();
    }
    if (stop == "acknowledged") {
      EXPECT_TRUE(wait_for([&] { return !receivers().contains(first_receiver); }, {}, 60s, process_poll));
    }
    kill_program(*stopped);
  }
  ASSERT_EQ(settle(), "");

  if (*row.recovery_stop_at != '\0' || row.held_installer == HeldInstaller::recovery) {
    if (row.held_installer == HeldInstaller::recovery)
      fs::remove(installer_go());
    start_again(row.recovery_stop_at);
    if (row.held_installer == HeldInstaller::recovery) {
      ASSERT_NO_FATAL_FAILURE(kill_while_installing("rollback.log"));
    } else {
      const auto stopped = wait_for_stopped_updater();
      ASSERT_TRUE(stopped) << "the recovery run did not stop at " << row.recovery_stop_at << "\n" << run.all_errors();
      kill_program(*stopped);
    }
    ASSERT_EQ(settle(), "");
  }
  // Tessaline started again, and again once what that start did has settled: a finished job's marker goes at a
  // start, a refused start stays refused.
  for (int start = 0; start < 2; ++start) {
    start_again();
    ASSERT_EQ(settle(), "");
  }
  if (*row.running == '\0') {
    const auto& refused = start_again();
    ASSERT_EQ(settle(), "");
    EXPECT_TRUE(refused.printed_errors().starts_with("Tessaline startup blocked by update: "))
        << refused.printed_errors();
  }

  EXPECT_EQ(run.journal_phase(), row.phase) << run.journal_message() << "\n" << run.all_errors() << run.receiver_log();
  EXPECT_EQ(run.journal_message(), row.message);
  // A start after a changed installation opens the recovery window; one after an unchanged or finished job does not.
  const bool recovery_opened = std::string_view(row.phase) != "cancelled" && std::string_view(row.phase) != "complete";
  EXPECT_EQ(run.all_errors().find("Tessaline startup blocked by update: An interrupted update needs recovery; the "
                                  "recovery window has opened") != std::string::npos,
            recovery_opened);
  EXPECT_TRUE(run.installation_matches(row.installed));
  EXPECT_EQ(run.marker_present(), row.marker_at_end);
  run.expect_user_files_unchanged();
  expect_job_kept(row);
  const auto versions = run.running_receiver_versions();
  const std::vector<std::string> expected_versions =
      *row.running == '\0' ? std::vector<std::string>{} : std::vector<std::string>{row.running};
  EXPECT_EQ(versions, expected_versions);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InterruptedUpdate,
    ::testing::Values(
        // "prepared": the hand-over sees the updater gone and revokes; the receiver never stopped.
        Row{.name = "PreparedPortable",
            .kind = UpdateKind::portable,
            .stop_at = "before:closing",
            .phase = "cancelled",
            .message = "Cancelled before installation"},
        Row{.name = "PreparedInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "before:closing",
            .phase = "cancelled",
            .message = "Cancelled before installation"},
        // "closing", no marker yet: revoked as well.
        Row{.name = "ClosingPortable",
            .kind = UpdateKind::portable,
            .stop_at = "after:closing",
            .phase = "cancelled",
            .message = "Cancelled before installation"},
        // "closing" with the marker: the next start finds the installation unchanged and cancels the job.
        Row{.name = "ClosingAcknowledgedPortable",
            .kind = UpdateKind::portable,
            .stop_at = "acknowledged",
            .phase = "cancelled",
            .message = "Interrupted before installation"},
        Row{.name = "ClosingAcknowledgedInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "acknowledged",
            .phase = "cancelled",
            .message = "Interrupted before installation"},
        Row{.name = "ClosingWaitDonePortable",
            .kind = UpdateKind::portable,
            .stop_at = "before:applying",
            .phase = "cancelled",
            .message = "Interrupted before installation"},
        Row{.name = "ClosingWaitDoneInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "before:applying",
            .phase = "cancelled",
            .message = "Interrupted before installation"},
        // "applying", portable: the recovery run rolls back from the backup.
        Row{.name = "ApplyingPortable",
            .kind = UpdateKind::portable,
            .stop_at = "after:applying",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "ApplyingBeforeSwap2Portable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:2",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "ApplyingBeforeSwap3Portable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:3",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "ApplyingBeforeSwap4Portable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:4",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "ApplyingBeforeSwap5Portable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:5",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "ApplyingSwappedPortable",
            .kind = UpdateKind::portable,
            .stop_at = "before:restarting",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        // "applying", installer with no recorded exit: kept for a manual repair, every start refused.
        Row{.name = "ApplyingInstallerNotStarted",
            .kind = UpdateKind::installer,
            .stop_at = "after:applying",
            .phase = "recovery_required",
            .message = "Installer exit was not recorded; preserve files for manual recovery",
            .running = "",
            .marker_at_end = true},
        Row{.name = "ApplyingWhileTheInstallerRuns",
            .kind = UpdateKind::installer,
            .stop_at = "",
            .held_installer = HeldInstaller::first,
            .phase = "recovery_required",
            .message = "Installer exit was not recorded; preserve files for manual recovery",
            .installed = "0.4.0",
            .running = "",
            .marker_at_end = true},
        // "applying", installer exit 0 recorded: the rollback setup restores 0.3.0.
        Row{.name = "ApplyingInstallerExitRecorded",
            .kind = UpdateKind::installer,
            .stop_at = "before:restarting",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        // "restarting": a successor exits once its helper is gone; the recovery run rolls back.
        Row{.name = "RestartingPortable",
            .kind = UpdateKind::portable,
            .stop_at = "after:restarting",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RestartingInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "after:restarting",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RestartingLaunchedPortable",
            .kind = UpdateKind::portable,
            .stop_at = "launched",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RestartingLaunchedInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "launched",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RestartingAcknowledgedPortable",
            .kind = UpdateKind::portable,
            .stop_at = "before:complete",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RestartingAcknowledgedInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "before:complete",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        // "complete", the marker still there: the successor commits; its next start removes the marker.
        Row{.name = "CompletePortable",
            .kind = UpdateKind::portable,
            .stop_at = "after:complete",
            .phase = "complete",
            .message = "Verified receiver startup acknowledged",
            .installed = "0.4.0",
            .running = "0.4.0"},
        Row{.name = "CompleteInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "after:complete",
            .phase = "complete",
            .message = "Verified receiver startup acknowledged",
            .installed = "0.4.0",
            .running = "0.4.0"},
        // "recovery_required": the new receiver exited at once, killed before the rollback.
        Row{.name = "RecoveryRequiredPortable",
            .kind = UpdateKind::portable,
            .stop_at = "after:recovery_required",
            .candidate_exits = true,
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        // "rolling_back", in a recovery run.
        Row{.name = "RollingBackPortable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:3",
            .recovery_stop_at = "swap:3",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RollingBackWhileTheRollbackSetupRuns",
            .kind = UpdateKind::installer,
            .stop_at = "before:restarting",
            .held_installer = HeldInstaller::recovery,
            .phase = "recovery_required",
            .message = "Installer exit was not recorded; preserve files for manual recovery",
            .running = "",
            .marker_at_end = true},
        // "restarting_source", in a recovery run: the restored receiver exits once its helper is gone.
        Row{.name = "RestartingSourcePortable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:3",
            .recovery_stop_at = "after:restarting_source",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        Row{.name = "RestartingSourceLaunchedPortable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:3",
            .recovery_stop_at = "launched",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        // "rolled_back", the marker still there: the restored receiver commits; its next start removes the marker.
        Row{.name = "RolledBackPortable",
            .kind = UpdateKind::portable,
            .stop_at = "swap:3",
            .recovery_stop_at = "after:rolled_back",
            .phase = "rolled_back",
            .message = "Verified receiver startup acknowledged"},
        // "cancelled" during the wait for the receiver, the marker still there.
        Row{.name = "CancelledPortable",
            .kind = UpdateKind::portable,
            .stop_at = "after:cancelled",
            .dialog_script = "update-progress cancel",
            .phase = "cancelled",
            .message = "cancelled before installation"},
        // "reboot_required": the installer asked for a Windows restart; every start is refused.
        Row{.name = "RebootRequiredInstaller",
            .kind = UpdateKind::installer,
            .stop_at = "after:reboot_required",
            .installer_exit = "3010",
            .phase = "reboot_required",
            .message = "Installer requires an OS restart; normal startup remains blocked",
            .installed = "0.4.0",
            .running = "",
            .marker_at_end = true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaline::testing
