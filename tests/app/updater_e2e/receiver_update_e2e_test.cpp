#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/verified_launch.hpp"
#include "app/updater/backup.hpp"
#include "app/updater/file_swap.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/process_waits.hpp"
#include "app/updater/receiver_restart.hpp"
#include "app/updater/rollback.hpp"
#include "app/updater/shutdown_wait.hpp"
#include "platform/child_process.hpp"
#include "platform/process_identity.hpp"
#include "platform/tray_host.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/injection_log.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_installation.hpp"

namespace tessaline::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::lifts;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

// Asks a receiver the updater started to quit, as the session's end would, and sees it gone within 20 s (the
// launch collects its exit itself); kills it when it will not go.
bool stop_started_receiver(std::uint32_t pid) {
  auto process = platform::open_process(pid);
  if (!process)
    return true;
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  const auto ended = platform::wait_for_process(*process, 20000);
  if (ended && ended->exited)
    return true;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  return false;
}

// The real 0.3.0 receiver running from a test installation with an iPad on the cable, and the test as the updater
// of a job made for it: a live helper (a copy of cat), the journal moved to "closing", the marker written, and the
// receiver gone, having released the installation.
class RealReceiverUpdate : public ::testing::Test {
protected:
  // `next_receiver`: the bytes of 0.4.0's "tessaline-app.exe".
  void run_until_released(const std::string& next_receiver) {
    installation.emplace(
        session.root(),
        testing::version_files("0.3.0", {testing::built_program("tessaline-app"), "settings 0.3.0\n", cat}),
        testing::version_files("0.4.0", {next_receiver, "settings 0.4.0\n", "updater 0.4.0\n"}));
    ASSERT_NE(installation->current_files["tessaline-app.exe"], installation->candidate_files["tessaline-app.exe"]);

    auto first = platform::ChildProcess::start(
        {.argv = {(install() / "tessaline-app.exe").string(), "--settings-already-open"}, .environment = {}});
    ASSERT_TRUE(first) << verdict(first);
    ASSERT_TRUE(testing::wait_for([&] { return lifts(inject_log) == 1; }, {session.root()}, 30s)) << log();

    auto created = update::create_update_job(
        install(), update::PackageKind::portable, testing::verified(installation->current),
        testing::verified(installation->candidate), {crypto::system_random(), journal_timing, "0.3.0"});
    ASSERT_TRUE(created) << verdict(created);
    auto opened = update::open_update_job(created->job.id, created->job.token, testing::test_receipt_trust());
    ASSERT_TRUE(opened) << verdict(opened);
    context.emplace(std::move(*opened));
    ASSERT_EQ(context->job.receiver.pid, static_cast<std::uint32_t>(first->id()));

    // The live helper: the job folder's copy of cat, waiting on its input, and its acknowledgement.
    testing::write_bytes(context->folder / "tessaline-updater.exe", cat);
    fs::permissions(context->folder / "tessaline-updater.exe", fs::perms::owner_all, fs::perm_options::replace);
    auto started_helper = platform::ChildProcess::start({.argv = {(context->folder / "tessaline-updater.exe").string()},
                                                         .environment = {},
                                                         .pipe_stdin = true,
                                                         .pipe_stdout = true});
    ASSERT_TRUE(started_helper) << verdict(started_helper);
    helper.emplace(std::move(*started_helper));
    ASSERT_TRUE(helper->write_stdin("up\n"));
    ASSERT_TRUE(helper->read_stdout_line(10s)); // its echo: the copy runs, not the test's fork
    const auto helper_identity = update::process_identity_by_pid(static_cast<std::uint32_t>(helper->id()));
    ASSERT_TRUE(helper_identity) << verdict(helper_identity);
    const update::Ack helper_ack{1,       context->job.id,  context->job.token,   "helper",
                                 "0.3.0", *helper_identity, testing::sha_hex(cat)};
    ASSERT_TRUE(
        update::write_state_bytes(context->folder / "helper-ready.json", update::write_ack(helper_ack).value()));

    // The shutdown: the tray looks every second, sees the closing job, lets go and exits.
    const auto processes = open_product_processes(std::vector{context->job.receiver});
    ASSERT_TRUE(processes) << verdict(processes);
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, update::JobPhase::closing,
                                               "Closing Tessaline", false, journal_timing));
    ASSERT_EQ(verdict(write_pending_marker(*context)), "ok");
    const std::atomic<bool> cancel{false};
    ASSERT_EQ(verdict(wait_for_receiver_exit(*processes, cancel, *context, timing)), "ok") << log();
    auto first_exit = first->wait(20s);
    ASSERT_TRUE(first_exit) << verdict(first_exit);
    EXPECT_EQ(*first_exit, 0);
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, update::JobPhase::applying,
                                               "Installing update", true, journal_timing));
  }
  // The receiver the journal names as started by the job is asked to quit when the test ends.
  void stop_named_receiver_at_end() {
    const auto journal = update::read_journal(context->folder, context->job);
    if (journal && journal->candidate_process)
      started_receivers.push_back(journal->candidate_process->pid);
  }
  void TearDown() override {
    for (const auto pid : started_receivers)
      EXPECT_TRUE(stop_started_receiver(pid));
  }

  fs::path install() const { return installation->install; }
  std::string log() const { return testing::read_bytes(data_dir / "tessaline.log"); }
  update::Journal journal() const { return update::read_journal(context->folder, context->job).value(); }

  testing::PrivateSession session;
  const fs::path data_dir = session.home() / ".tessaline";
  const fs::path inject_log = session.root() / "inject.jsonl";
  testing::CabledIpad cable = testing::start_cabled_ipad({"--usb"}, "UPDATE-IPAD-SERIAL");
  // The updater's environment is what the receiver it starts gets: the session's, with the cable and one display.
  testing::ScopedEnvironment local{"LOCALAPPDATA", (session.root() / "local").string()};
  testing::ScopedEnvironment mux{"TESSALINE_USBMUXD_ADDRESS", cable.mux_address};
  testing::ScopedEnvironment inject{"TESSALINE_INJECT_LOG", inject_log.string()};
  testing::ScopedEnvironment displays{"TESSALINE_DISPLAYS",
                                      std::string(TESSALINE_FIXTURES_DIR) + "/startup/one_display.json"};
  testing::ScopedEnvironment log_level{"TESSALINE_LOG", std::string("debug")};
  testing::ScopedEnvironment language{"LANG", std::string("C.UTF-8")};
  // The job's updater is a copy of cat, so it really runs; the installed one has the same bytes, as the receipt the
  // helper is checked against says.
  const std::string cat = testing::read_bytes("/bin/cat");
  const files::Sleeper sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  const update::JournalTiming journal_timing{system_clock(), sleep};
  const UpdaterTiming timing{system_clock(), sleep, system_process_waiter()};
  std::optional<testing::TestInstallation> installation;
  std::optional<update::UpdateJobContext> context;
  std::optional<platform::ChildProcess> helper;
  std::vector<std::uint32_t> started_receivers;
};

// As the user sees it: the 0.4.0 files are swapped in, the real 0.4.0 receiver is started and verified, commits its
// start once the job is complete, and runs: its tray answers, its log starts with its version and the iPad draws
// through it again. A start by hand with a wrong token is refused.
TEST_F(RealReceiverUpdate, TheRunningReceiverIsReplacedByTheNextVersionWhichStartsVerified) {
  ASSERT_NO_FATAL_FAILURE(run_until_released(testing::built_program("tessaline-app-next")));
  const auto& files = update::artifact_for_kind(context->candidate, update::PackageKind::portable).files;
  ASSERT_EQ(verdict(replace_installation_files(installation->candidate_folder, install(), files, context->job.id)),
            "ok");
  const std::size_t log_before = log().size();
  const auto restarted = restart_receiver_and_wait(*context, false, timing, update::shell_launch_verified);
  stop_named_receiver_at_end();
  ASSERT_EQ(verdict(restarted), "ok") << log();
  const auto restarting = journal();
  EXPECT_EQ(restarting.phase, update::JobPhase::restarting);
  ASSERT_TRUE(restarting.candidate_process);

  const auto started = update::read_ack_file(context->folder / "started.json");
  ASSERT_TRUE(started) << verdict(started);
  EXPECT_EQ(started->role, "receiver-ready");
  EXPECT_EQ(started->version, "0.4.0");
  EXPECT_EQ(started->process, *restarting.candidate_process);
  EXPECT_EQ(started->process.executable, fs::canonical(install() / "tessaline-app.exe"));
  EXPECT_EQ(started->executable_sha256, testing::sha_hex(installation->candidate_files["tessaline-app.exe"]));

  ASSERT_EQ(verdict(finish_update_job(*context, update::JobPhase::complete, journal_timing)), "ok");
  EXPECT_FALSE(fs::exists(install() / std::string(pending_marker_name)));
  EXPECT_EQ(journal().phase, update::JobPhase::complete);
  EXPECT_EQ(journal().message, "Verified receiver startup acknowledged");

  // The new receiver runs: its tray answers, its log begins with its version, and the iPad draws through it.
  EXPECT_TRUE(
      testing::wait_for([] { return platform::ask_tray("dump", 2s).has_value(); }, {session.runtime()}, 30s, 200ms));
  EXPECT_TRUE(testing::wait_for([&] { return lifts(inject_log) == 2; }, {session.root()}, 30s)) << log();
  const std::string text = log();
  ASSERT_GT(text.size(), log_before);
  const std::string first_line = text.substr(log_before, text.find('\n', log_before) - log_before);
  EXPECT_TRUE(first_line.ends_with(" info Tessaline Windows v0.4.0")) << first_line;

  // Another start by hand, naming the job with a wrong token, is refused before it does anything.
  auto by_hand = platform::ChildProcess::start({.argv = {(install() / "tessaline-app.exe").string(), "--update-job",
                                                         context->job.id, "--update-token", std::string(64, 'f')},
                                                .environment = {},
                                                .pipe_stdin = false,
                                                .pipe_stdout = false,
                                                .pipe_stderr = true});
  ASSERT_TRUE(by_hand) << verdict(by_hand);
  auto by_hand_exit = by_hand->wait(20s);
  ASSERT_TRUE(by_hand_exit) << verdict(by_hand_exit);
  const auto refusal = by_hand->read_stderr_line(5s);
  ASSERT_TRUE(refusal && *refusal);
  constexpr std::string_view prefix = "Tessaline startup blocked by update: ";
  EXPECT_TRUE((*refusal)->starts_with(prefix)) << **refusal;
  EXPECT_GT((*refusal)->size(), prefix.size()) << **refusal;
  // It ended before logging: the running receiver's start is the only one in the log.
  const std::string later = log();
  EXPECT_EQ(later.find("Tessaline Windows v0.4.0"), later.rfind("Tessaline Windows v0.4.0"));
}

// As the user sees it: a portable update whose new receiver ends without a word is undone from the backup; the real
// 0.3.0 receiver comes up again, acknowledges as 0.3.0 and the iPad draws through it as before. The installation is
// 0.3.0 again, file for file, and the job folder keeps the backup, the candidate and every log.
TEST_F(RealReceiverUpdate, AnUpdateWhoseReceiverNeverAnswersIsRolledBack) {
  testing::ScopedEnvironment mode{"TESSALINE_PROBE_START", std::string("exit-soon")};
  ASSERT_NO_FATAL_FAILURE(run_until_released(testing::read_bytes(TESSALINE_UPDATER_PROCESS_PROBE)));
  ASSERT_EQ(verdict(create_backup(*context)), "ok");
  const fs::path candidate = context->folder / "candidate";
  fs::create_directory(candidate);
  fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace);
  testing::put_files(candidate, installation->candidate_files);
  const auto& files = update::artifact_for_kind(context->candidate, update::PackageKind::portable).files;
  ASSERT_EQ(verdict(replace_installation_files(candidate, install(), files, context->job.id)), "ok");
  EXPECT_EQ(verdict(restart_receiver_and_wait(*context, false, timing, update::shell_launch_verified)),
            "new receiver exited before startup acknowledgement");

  auto [progress, dialog] = channels::unbounded<ProgressUpdate>();
  const auto outcome = roll_back_update(*context, nullptr, progress, timing, update::shell_launch_verified);
  stop_named_receiver_at_end();
  ASSERT_TRUE(outcome) << verdict(outcome);
  EXPECT_EQ(*outcome, UpdateOutcome::RolledBack) << journal().message << "\n" << log();
  EXPECT_EQ(journal().phase, update::JobPhase::rolled_back);
  const auto started = update::read_ack_file(context->folder / "started.json");
  ASSERT_TRUE(started) << verdict(started);
  EXPECT_EQ(started->version, "0.3.0");
  EXPECT_EQ(started->executable_sha256, testing::sha_hex(installation->current_files["tessaline-app.exe"]));
  EXPECT_TRUE(testing::wait_for([&] { return lifts(inject_log) == 2; }, {session.root()}, 30s)) << log();

  // sha256sum, as a user would check the installation against the 0.3.0 receipt.
  std::string sums;
  for (const auto& file : update::artifact_for_kind(context->source, update::PackageKind::portable).files)
    sums += file.sha256 + "  " + file.path + "\n";
  testing::write_bytes(session.root() / "receipt.sha256", sums);
  auto check =
      platform::ChildProcess::start({.argv = {"/bin/sh", "-c", "cd \"$0\" && sha256sum -c --quiet \"$1\"",
                                              install().string(), (session.root() / "receipt.sha256").string()},
                                     .environment = {}});
  ASSERT_TRUE(check) << verdict(check);
  EXPECT_EQ(check->wait(30s).value_or(-1), 0);
  for (const char* kept : {"backup", "candidate", "journal.json", "started.json"})
    EXPECT_TRUE(fs::exists(context->folder / kept)) << kept;
  EXPECT_EQ(fs::directory_iterator(context->folder / "backup") == fs::directory_iterator{}, false);
}

} // namespace
} // namespace tessaline::updater
