#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/update/journal_state.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/verified_launch.hpp"
#include "app/updater/file_swap.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/process_waits.hpp"
#include "app/updater/receiver_restart.hpp"
#include "app/updater/shutdown_wait.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_input_flags.hpp"
#include "platform/process_identity.hpp"
#include "platform/tray_host.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_installation.hpp"

namespace tessaline::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

// The pen lifts the injection log holds: one per stroke the iPad drew through a receiver.
int lifts(const fs::path& log) {
  int count = 0;
  std::istringstream lines(testing::read_bytes(log));
  for (std::string line; std::getline(lines, line);) {
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_discarded() && entry.value("kind", "") == "pen" &&
        (entry["flags"].get<std::uint32_t>() & platform::POINTER_FLAG_UP) != 0)
      ++count;
  }
  return count;
}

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

// As the user sees it: the real 0.3.0 receiver runs from its installation with an iPad on the cable; the test plays
// the updater of a job made for it. The receiver lets go when the job closes, 0.4.0 is swapped in, the real 0.4.0
// receiver is started and verified, commits its start once the job is complete, and runs: its tray answers, its log
// starts with its version and the iPad draws through it again. A start by hand with a wrong token is refused.
TEST(ReceiverUpdateEndToEnd, TheRunningReceiverIsReplacedByTheNextVersionWhichStartsVerified) {
  testing::PrivateSession session;
  const fs::path data_dir = session.home() / ".tessaline";
  const fs::path inject_log = session.root() / "inject.jsonl";
  auto cable = testing::start_cabled_ipad({"--usb"}, "UPDATE-IPAD-SERIAL");
  // The updater's environment is what the receiver it starts gets: the session's, with the cable and one display.
  testing::ScopedEnvironment local{"LOCALAPPDATA", (session.root() / "local").string()};
  testing::ScopedEnvironment mux{"TESSALINE_USBMUXD_ADDRESS", cable.mux_address};
  testing::ScopedEnvironment inject{"TESSALINE_INJECT_LOG", inject_log.string()};
  testing::ScopedEnvironment displays{"TESSALINE_DISPLAYS",
                                      std::string(TESSALINE_FIXTURES_DIR) + "/startup/one_display.json"};
  testing::ScopedEnvironment log_level{"TESSALINE_LOG", std::string("debug")};
  testing::ScopedEnvironment language{"LANG", std::string("C.UTF-8")};

  // The job's updater is a copy of cat, so it really runs; the installed one has the same bytes, as the receipt
  // the helper is checked against says.
  const std::string cat = testing::read_bytes("/bin/cat");
  testing::TestInstallation installation(
      session.root(),
      testing::version_files("0.3.0", {testing::built_program("tessaline-app"), "settings 0.3.0\n", cat}),
      testing::version_files("0.4.0",
                             {testing::built_program("tessaline-app-next"), "settings 0.4.0\n", "updater 0.4.0\n"}));
  const fs::path install = installation.install;
  ASSERT_NE(installation.current_files["tessaline-app.exe"], installation.candidate_files["tessaline-app.exe"]);

  auto first = platform::ChildProcess::start(
      {.argv = {(install / "tessaline-app.exe").string(), "--settings-already-open"}, .environment = {}});
  ASSERT_TRUE(first) << verdict(first);
  ASSERT_TRUE(testing::wait_for([&] { return lifts(inject_log) == 1; }, {session.root()}, 30s))
      << testing::read_bytes(data_dir / "tessaline.log");

  const files::Sleeper sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  const update::JournalTiming journal_timing{system_clock(), sleep};
  const UpdaterTiming timing{system_clock(), sleep, system_process_waiter()};
  auto created = update::create_update_job(
      install, update::PackageKind::portable, testing::verified(installation.current),
      testing::verified(installation.candidate), {crypto::system_random(), journal_timing, "0.3.0"});
  ASSERT_TRUE(created) << verdict(created);
  auto opened = update::open_update_job(created->job.id, created->job.token, testing::test_receipt_trust());
  ASSERT_TRUE(opened) << verdict(opened);
  const update::UpdateJobContext& context = *opened;
  ASSERT_EQ(context.job.receiver.pid, static_cast<std::uint32_t>(first->id()));

  // The live helper: the job folder's copy of cat, waiting on its input, and its acknowledgement.
  testing::write_bytes(context.folder / "tessaline-updater.exe", cat);
  fs::permissions(context.folder / "tessaline-updater.exe", fs::perms::owner_all, fs::perm_options::replace);
  auto helper = platform::ChildProcess::start({.argv = {(context.folder / "tessaline-updater.exe").string()},
                                               .environment = {},
                                               .pipe_stdin = true,
                                               .pipe_stdout = true});
  ASSERT_TRUE(helper) << verdict(helper);
  ASSERT_TRUE(helper->write_stdin("up\n"));
  ASSERT_TRUE(helper->read_stdout_line(10s)); // its echo: the copy runs, not the test's fork
  const auto helper_identity = update::process_identity_by_pid(static_cast<std::uint32_t>(helper->id()));
  ASSERT_TRUE(helper_identity) << verdict(helper_identity);
  const update::Ack helper_ack{1,       context.job.id,   context.job.token,    "helper",
                               "0.3.0", *helper_identity, testing::sha_hex(cat)};
  ASSERT_TRUE(update::write_state_bytes(context.folder / "helper-ready.json", update::write_ack(helper_ack).value()));

  // The shutdown: the tray looks every second, sees the closing job, lets go and exits.
  const auto processes = open_product_processes(std::vector{context.job.receiver});
  ASSERT_TRUE(processes) << verdict(processes);
  ASSERT_TRUE(update::persist_update_journal(context.folder, context.job, update::JobPhase::closing,
                                             "Closing Tessaline", false, journal_timing));
  ASSERT_EQ(verdict(write_pending_marker(context)), "ok");
  const std::atomic<bool> cancel{false};
  ASSERT_EQ(verdict(wait_for_receiver_exit(*processes, cancel, context, timing)), "ok")
      << testing::read_bytes(data_dir / "tessaline.log");
  auto first_exit = first->wait(20s);
  ASSERT_TRUE(first_exit) << verdict(first_exit);
  EXPECT_EQ(*first_exit, 0);

  // The swap and the restart.
  ASSERT_TRUE(update::persist_update_journal(context.folder, context.job, update::JobPhase::applying,
                                             "Installing update", true, journal_timing));
  const auto& files = update::artifact_for_kind(context.candidate, update::PackageKind::portable).files;
  ASSERT_EQ(verdict(replace_installation_files(installation.candidate_folder, install, files, context.job.id)), "ok");
  const std::size_t log_before = testing::read_bytes(data_dir / "tessaline.log").size();
  const auto restarted = restart_receiver_and_wait(context, false, timing, update::shell_launch_verified);
  const auto journal = update::read_journal(context.folder, context.job);
  ASSERT_TRUE(journal) << verdict(journal);
  ASSERT_TRUE(journal->candidate_process);
  const std::uint32_t next_pid = journal->candidate_process->pid;
  const std::shared_ptr<void> stop_next(nullptr, [&](void*) { EXPECT_TRUE(stop_started_receiver(next_pid)); });
  ASSERT_EQ(verdict(restarted), "ok") << testing::read_bytes(data_dir / "tessaline.log");
  EXPECT_EQ(journal->phase, update::JobPhase::restarting);

  const auto started = update::read_ack_file(context.folder / "started.json");
  ASSERT_TRUE(started) << verdict(started);
  EXPECT_EQ(started->role, "receiver-ready");
  EXPECT_EQ(started->version, "0.4.0");
  EXPECT_EQ(started->process, *journal->candidate_process);
  EXPECT_EQ(started->process.executable, fs::canonical(install / "tessaline-app.exe"));
  EXPECT_EQ(started->executable_sha256, testing::sha_hex(installation.candidate_files["tessaline-app.exe"]));

  ASSERT_EQ(verdict(finish_update_job(context, update::JobPhase::complete, journal_timing)), "ok");
  EXPECT_FALSE(fs::exists(install / std::string(pending_marker_name)));
  const auto finished = update::read_journal(context.folder, context.job);
  ASSERT_TRUE(finished) << verdict(finished);
  EXPECT_EQ(finished->phase, update::JobPhase::complete);
  EXPECT_EQ(finished->message, "Verified receiver startup acknowledged");

  // The new receiver runs: its tray answers, its log begins with its version, and the iPad draws through it.
  EXPECT_TRUE(
      testing::wait_for([] { return platform::ask_tray("dump", 2s).has_value(); }, {session.runtime()}, 30s, 200ms));
  EXPECT_TRUE(testing::wait_for([&] { return lifts(inject_log) == 2; }, {session.root()}, 30s))
      << testing::read_bytes(data_dir / "tessaline.log");
  const std::string log = testing::read_bytes(data_dir / "tessaline.log");
  ASSERT_GT(log.size(), log_before);
  const std::string first_line = log.substr(log_before, log.find('\n', log_before) - log_before);
  EXPECT_TRUE(first_line.ends_with(" info Tessaline Windows v0.4.0")) << first_line;

  // Another start by hand, naming the job with a wrong token, is refused before it does anything.
  auto by_hand = platform::ChildProcess::start({.argv = {(install / "tessaline-app.exe").string(), "--update-job",
                                                         context.job.id, "--update-token", std::string(64, 'f')},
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
  const std::string later = testing::read_bytes(data_dir / "tessaline.log");
  EXPECT_EQ(later.find("Tessaline Windows v0.4.0"), later.rfind("Tessaline Windows v0.4.0"));
}

} // namespace
} // namespace tessaline::updater
