#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/install_facts.hpp"
#include "platform/registry.hpp"
#include "tests/app/updater_e2e/update_run.hpp"

// Updates as the user lives them, end to end with the real programs: the settings side hands the update over, the
// updater's headless dialog shows each step, and each run ends with the installation checked file by file against
// one receipt and the user's settings and trust as they were.
namespace tessaline::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string preparing = "Preparing update…";
const std::string waiting = "Saving settings and waiting for Tessaline to exit...";
const std::string installing = "Installing the verified update. Keep this window open.";
const std::string complete = "Update complete. The new Tessaline version has restarted successfully.";
const std::string rolled_back =
    "The update could not complete. The previous version was restored and its restart was verified.";
const std::string recovering = "Recovering the previous verified version...";
const std::string cancelled = "Update cancelled before installation. The existing installation was not replaced. "
                              "If Tessaline has closed, open it again manually.";
const std::string restart_required_start = "Windows reports that a restart is required.";

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts)
    all += text + "\n---\n";
  return all;
}

// The dialog's texts are `expected`, where one of `may_pass` may be missing: a step that ends within one of the
// dialog's 200 ms refreshes is never shown. The test holds every step it can (the receiver's close, the setup);
// a portable update's install and the rollback's own step run without a program the test could hold.
void expect_texts(const std::vector<std::string>& texts, std::vector<std::string> expected,
                  const std::vector<std::string>& may_pass = {}) {
  std::erase_if(expected, [&](const std::string& text) {
    return std::ranges::find(may_pass, text) != may_pass.end() && std::ranges::find(texts, text) == texts.end();
  });
  EXPECT_EQ(texts, expected);
}

// What every run ends with: the installation whole at `version` by its receipt, the user's settings and trust as
// they were, and the job's token nowhere in what was printed.
void expect_run_end(const UpdateRun& run, const std::string& version) {
  EXPECT_TRUE(run.installation_matches(version)) << version;
  run.expect_user_files_unchanged();
  run.expect_token_never_printed();
}

class UpdateRunOfKind : public ::testing::TestWithParam<UpdateKind> {};

// The settings side hands 0.4.0 over, the dialog walks through its steps, the receiver and the settings window leave
// with their acknowledgements, the new receiver starts and the iPad draws through it.
TEST_P(UpdateRunOfKind, AnUpdateCompletesAndTheNewReceiverRuns) {
  UpdateRun run(GetParam());
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  run.hold_receiver();
  run.start_driver({run.installer_hold()});
  ASSERT_TRUE(run.wait_for_hand_over()) << run.driver->printed() << run.all_errors();
  EXPECT_TRUE(run.let_receiver_go_once_shown(waiting));
  if (run.kind() == UpdateKind::installer) {
    EXPECT_TRUE(run.let_installer_go_once_shown(installing));
  }
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  expect_texts(run.dialog_texts(), {preparing, waiting, installing, complete},
               run.kind() == UpdateKind::portable ? std::vector{installing} : std::vector<std::string>{});
  EXPECT_EQ(run.driver->process.wait(10s).value_or(-1), 0) << run.driver->printed();
  EXPECT_TRUE(fs::exists(run.job_folder() / ("ui-" + std::to_string(run.driver->process.id()) + ".json")));
  EXPECT_TRUE(fs::exists(run.job_folder() / "receiver-released.json"));
  EXPECT_EQ(run.journal_phase(), "complete");
  EXPECT_FALSE(run.marker_present());
  EXPECT_TRUE(wait_for([&] { return run.strokes() >= 2; }, {run.session.root()}, 30s)) << run.receiver_log();
  EXPECT_EQ(run.running_receiver_versions(), std::vector<std::string>{"0.4.0"});
  if (run.kind() == UpdateKind::installer) {
    EXPECT_EQ(run.journal_field("installer_exit"), "0");
    EXPECT_TRUE(fs::exists(run.install() / "unins000.exe"));
    EXPECT_TRUE(fs::exists(run.install() / "unins000.dat"));
    const auto registered = platform::read_registry_text(platform::RegistryRoot::current_user,
                                                         platform::installer_registration_key(), "InstallLocation");
    ASSERT_TRUE(registered);
    EXPECT_EQ(fs::path(*registered), run.install());
  }
  expect_run_end(run, "0.4.0");
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateRunOfKind, ::testing::Values(UpdateKind::portable, UpdateKind::installer),
                         [](const auto& info) {
                           return info.param == UpdateKind::portable ? "Portable" : "Installer";
                         });

// A setup that fails is undone with the offline rollback setup: the previous receiver comes back and the iPad draws
// through it again.
TEST(UpdateRun, AFailedSetupIsRolledBackAndThePreviousReceiverRunsAgain) {
  UpdateRun run(UpdateKind::installer);
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  run.hold_receiver();
  run.start_driver({"TESSALINE_TEST_INSTALLER_EXIT=1", "TESSALINE_TEST_ROLLBACK_EXIT=0", run.installer_hold()});
  ASSERT_TRUE(run.wait_for_hand_over()) << run.driver->printed() << run.all_errors();
  EXPECT_TRUE(run.let_receiver_go_once_shown(waiting));
  EXPECT_TRUE(run.let_installer_go_once_shown(installing));
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  expect_texts(run.dialog_texts(), {preparing, waiting, installing, recovering, rolled_back}, {recovering});
  EXPECT_EQ(run.journal_phase(), "rolled_back");
  EXPECT_FALSE(run.marker_present());
  EXPECT_TRUE(wait_for([&] { return run.strokes() >= 2; }, {run.session.root()}, 30s)) << run.receiver_log();
  EXPECT_EQ(run.running_receiver_versions(), std::vector<std::string>{"0.3.0"});
  expect_run_end(run, "0.3.0");
}

// A setup that asks for a Windows restart leaves the new files in place and the receiver blocked: a start by the
// user is refused with the recovery text, and the recovery run it opens ends the same way.
TEST(UpdateRun, ARestartRequestKeepsTheReceiverBlocked) {
  UpdateRun run(UpdateKind::installer);
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  run.hold_receiver();
  run.start_driver({"TESSALINE_TEST_INSTALLER_EXIT=3010", run.installer_hold()});
  ASSERT_TRUE(run.wait_for_hand_over()) << run.driver->printed() << run.all_errors();
  EXPECT_TRUE(run.let_receiver_go_once_shown(waiting));
  EXPECT_TRUE(run.let_installer_go_once_shown(installing));
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  const auto texts = run.dialog_texts();
  ASSERT_EQ(texts.size(), 4u) << joined(texts);
  EXPECT_EQ(std::vector(texts.begin(), texts.begin() + 3), (std::vector<std::string>{preparing, waiting, installing}));
  EXPECT_TRUE(texts.back().starts_with(restart_required_start)) << joined(texts);
  EXPECT_TRUE(
      run.dialog_contents().back().ends_with("\n\nInstaller requires an OS restart; normal startup remains blocked"))
      << joined(run.dialog_contents());
  EXPECT_EQ(run.journal_phase(), "reboot_required");
  EXPECT_EQ(run.journal_message(), "Installer requires an OS restart; normal startup remains blocked");
  EXPECT_TRUE(run.marker_present());
  EXPECT_TRUE(run.running_receiver_versions().empty());

  // The user starts Tessaline again.
  const std::size_t shown_before = run.dialog_contents().size();
  auto again = run.start("tessaline-app.exe", {});
  EXPECT_EQ(again.process.wait(30s).value_or(-1), 0);
  // Its first word on standard error; the recovery run it opened prints below.
  const std::string printed = again.printed_errors();
  EXPECT_EQ(
      printed.substr(0, printed.find('\n')),
      "Tessaline startup blocked by update: An interrupted update needs recovery; the recovery window has opened");
  // The recovery run it opened ends as the update did.
  ASSERT_TRUE(wait_for(
      [&] {
        const auto contents = run.dialog_contents();
        return contents.size() > shown_before && contents.back().starts_with(restart_required_start);
      },
      {run.logs()}, 60s))
      << joined(run.dialog_contents());
  EXPECT_TRUE(wait_for([&] { return update_run_detail::processes_under(run.job_folder()).empty(); }, {}, 30s, 50ms));
  EXPECT_EQ(run.journal_phase(), "reboot_required");
  EXPECT_TRUE(run.marker_present());
  EXPECT_TRUE(run.running_receiver_versions().empty());
  expect_run_end(run, "0.4.0");
}

// Cancel pressed while the updater waits for Tessaline to close: nothing is replaced and the receiver runs on. The
// receiver is held stopped until the dialog has its result, so the press always lands while the updater still
// waits for it.
TEST(UpdateRun, CancelWhileWaitingForTessalineLeavesTheInstallationAsItWas) {
  UpdateRun run(UpdateKind::portable);
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  write_bytes(run.dialog_script(), "update-progress cancel\n");
  run.hold_receiver();
  run.start_driver();
  ASSERT_TRUE(run.wait_for_hand_over()) << run.driver->printed() << run.all_errors();
  EXPECT_TRUE(run.let_receiver_go_once_shown(cancelled)) << joined(run.dialog_texts());
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  EXPECT_EQ(run.dialog_texts(),
            (std::vector<std::string>{preparing, waiting,
                                      "Cancellation requested. Waiting for the updater to stop safely…", cancelled}));
  EXPECT_EQ(run.journal_phase(), "cancelled");
  EXPECT_FALSE(run.marker_present());
  EXPECT_EQ(run.running_receiver_versions(), std::vector<std::string>{"0.3.0"});
  expect_run_end(run, "0.3.0");
}

// A second updater for the same installation while the first installs is turned away; the first finishes.
TEST(UpdateRun, ASecondUpdaterIsTurnedAwayWhileTheFirstRuns) {
  UpdateRun run(UpdateKind::installer);
  ASSERT_NO_FATAL_FAILURE(run.start_receiver());
  run.hold_receiver();
  run.start_driver({run.installer_hold()});
  ASSERT_TRUE(run.wait_for_hand_over()) << run.driver->printed() << run.all_errors();
  EXPECT_TRUE(run.let_receiver_go_once_shown(waiting));
  // The setup runs, held until the test lets it go.
  ASSERT_TRUE(wait_for([&] { return fs::exists(run.job_folder() / "install.log"); }, {run.job_folder()}, 60s))
      << joined(run.dialog_texts());
  ASSERT_EQ(run.journal_phase(), "applying");

  const auto first = run.updater();
  ASSERT_TRUE(first);
  const auto words = UpdateRun::command_line_of(static_cast<pid_t>(first->pid));
  ASSERT_GE(words.size(), 5u);
  auto second = run.start_program(words[0], {words.begin() + 1, words.end()});
  EXPECT_EQ(second.process.wait(60s).value_or(-1), 0);
  const auto turned_away = UpdateRun::dialog_contents_in(second.printed_errors());
  ASSERT_FALSE(turned_away.empty()) << second.printed_errors();
  EXPECT_EQ(turned_away.back(), "Update not completed\n\nanother updater owns this installation");

  run.let_installer_go();
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  EXPECT_EQ(run.journal_phase(), "complete");
  const auto first_texts = UpdateRun::dialog_texts_in(run.driver->printed_errors());
  EXPECT_EQ(first_texts, (std::vector<std::string>{preparing, waiting, installing, complete}));
  EXPECT_TRUE(wait_for([&] { return run.strokes() >= 2; }, {run.session.root()}, 30s)) << run.receiver_log();
  expect_run_end(run, "0.4.0");
}

// The same update started from the real settings window: its check, download and install asked for as the tray
// asks, each question answered by the dialog stand-in; the window leaves for the updater with its acknowledgement.
TEST(UpdateRun, AnUpdateStartedFromTheSettingsWindowCompletes) {
  UpdateRun run(UpdateKind::portable, SettingsProgram::window);
  // The receiver's own daily check goes nowhere: what it publishes of an update is then the window's check, which
  // tells the window is up.
  ASSERT_NO_FATAL_FAILURE(run.start_receiver({"https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"}));
  write_bytes(run.dialog_script(), "update-download ok\nupdate-cancel cancel\nupdate-install ok\n");
  auto window = run.start("tessaline-settings.exe", {"--check-updates"});
  // The questions the window asked so far (the stand-in prints "[dialog] NAME: TEXT -> ANSWER").
  const auto questions = [&] {
    std::vector<std::string> names;
    std::istringstream lines(window.printed_errors());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("[dialog] "))
        names.push_back(line.substr(9, line.find(':') - 9));
    }
    return names;
  };
  // A second start hands "check for updates" to the running window and leaves; then its next question comes.
  const auto ask = [&]() -> std::string {
    const std::size_t asked = questions().size();
    auto second = run.start("tessaline-settings.exe", {"--check-updates"});
    EXPECT_TRUE(second.process.wait(20s));
    if (!wait_for([&] { return questions().size() > asked; }, {run.logs()}, 30s))
      return "";
    return questions().back();
  };
  // The window's own check at its start, which the receiver then publishes.
  ASSERT_TRUE(
      wait_for([&] { return read_bytes(run.data_folder() / "status.json").find("\"Available\"") != std::string::npos; },
               {run.data_folder()}, 60s))
      << window.printed_errors();
  ASSERT_EQ(ask(), "update-download");
  const auto staged = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(run.updates_folder(), error)) {
      if (entry.path().filename().string().starts_with("cache-") && fs::exists(entry.path() / "portable.zip") &&
          !fs::exists(entry.path() / "portable.partial"))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_for(staged, {}, 60s, 100ms)) << "no package was staged";
  run.hold_receiver();
  // Once the package is staged the window offers the install; until it has heard of it, it offers to cancel the
  // download, which the stand-in declines.
  std::string question;
  for (int attempt = 0; attempt < 10 && question != "update-install"; ++attempt) {
    question = ask();
    ASSERT_TRUE(question == "update-install" || question == "update-cancel") << question;
  }
  ASSERT_EQ(question, "update-install");

  run.driver.emplace(std::move(window));
  ASSERT_TRUE(wait_for([&] { return run.updater().has_value(); }, {run.updates_folder()}, 60s, 100ms))
      << run.all_errors();
  run.note_token();
  EXPECT_TRUE(run.let_receiver_go_once_shown(waiting));
  EXPECT_EQ(run.wait_for_updater_exit(), 0);
  expect_texts(run.dialog_texts(), {preparing, waiting, installing, complete}, {installing});
  EXPECT_EQ(run.driver->process.wait(20s).value_or(-1), 0);
  EXPECT_TRUE(fs::exists(run.job_folder() / ("ui-" + std::to_string(run.driver->process.id()) + ".json")));
  EXPECT_EQ(run.journal_phase(), "complete");
  EXPECT_FALSE(run.marker_present());
  EXPECT_TRUE(wait_for([&] { return run.strokes() >= 2; }, {run.session.root()}, 30s)) << run.receiver_log();
  EXPECT_EQ(run.running_receiver_versions(), std::vector<std::string>{"0.4.0"});
  expect_run_end(run, "0.4.0");
}

} // namespace
} // namespace tessaline::testing
