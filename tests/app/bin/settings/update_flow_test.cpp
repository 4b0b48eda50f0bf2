/*
 * Tests the in-app update flow from the user's click to the state that the settings window ends up
 * in. run_update_dialog looks at the current state, may ask a question, changes the state and
 * hands a job to start_worker. The fixture keeps that job until the test calls it, so the state
 * can be checked both before and after the work. A worker reports through the UI channel, and
 * apply_backend_result turns each report into the next state. Later tests check the percent
 * filter, the table of transitions, the program's real check service and the scripted message box.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/bin/settings/update_flow.hpp"
#include "platform/message_box.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

// A package with nothing behind it: its cache is never removed, as no cache was made.
std::shared_ptr<update::StagedUpdate> empty_package(std::string version = {}) {
  // StagedUpdate is built around an empty cache path, and the guard is disarmed before anyone can
  // drop the package, since it would otherwise act on that path when destroyed.
  auto staged =
      std::make_shared<update::StagedUpdate>(update::StagedUpdate{update::DownloadCacheGuard{{}}, {}, {}, {}, {}});
  staged->cache.disarm();
  staged->candidate.manifest.version = std::move(version);
  return staged;
}

struct Asked {
  // An owned copy, because confirm receives a string_view that need not outlive the call.
  std::string text;
  UpdateQuestion question;
};

// The flow with a recorded question box, workers kept until the test runs them, and the UI channel drained.
class UpdateFlowTest : public ::testing::Test {
protected:
  UpdateFlowTest()
      : channel(make_ui_event_channel([this](const platform::WindowMessage&) {
          ++wakes;
          return true;
        })),
        sender(channel.first), receiver(&channel.second) {
    // The callbacks read the fixture's fields when called, so a test may change in_app, chinese,
    // answer_ok or check_outcome between two dialogs.
    services.in_app_updates_available = [this] { return in_app; };
    services.chinese = [this] { return chinese; };
    services.confirm = [this](std::optional<std::uint64_t>, std::string_view text, UpdateQuestion question) {
      asked.push_back({std::string(text), question});
      return answer_ok;
    };
    // Nothing runs here: a test calls the stored job itself, on its own thread, which makes the
    // order of events fixed.
    services.start_worker = [this](std::function<void()> job) { workers.push_back(std::move(job)); };
    services.check = [this] { return check_outcome; };
    // A constant time, so that the published check result can be compared as a whole.
    services.unix_now = [] { return std::optional<std::uint64_t>(1767225600); };
    services.remember_check = [](std::uint64_t) { return Result<void>{}; };
    services.write_command_and_notify = [this](records::ControlCommand command) -> Result<records::RequestTime> {
      commands.push_back(std::move(command));
      return records::RequestTime{1, 2};
    };
  }

  void dialog() { run_update_dialog(state, services, 42, sender); }

  // The worker results that reached the UI channel, in order.
  std::vector<std::shared_ptr<WorkerResult>> results() {
    // Empties the channel; events other than WorkerDone are dropped, so call it once after the
    // worker and keep the returned list.
    std::vector<std::shared_ptr<WorkerResult>> found;
    while (auto event = receiver->try_recv()) {
      if (auto* done = std::get_if<WorkerDone>(&*event))
        found.push_back(done->result);
    }
    return found;
  }

  int wakes = 0;
  // Members are initialised in the order of declaration, so channel has to stay above sender and
  // receiver, which are made from it.
  std::pair<UiEventSender, channels::Receiver<UiEvent>> channel;
  UiEventSender sender;
  // Points into this fixture's own channel and owns nothing.
  channels::Receiver<UiEvent>* receiver;
  BackendState state;
  UpdateFlowServices services;
  std::vector<Asked> asked;
  std::vector<std::function<void()>> workers;
  std::vector<records::ControlCommand> commands;
  // The default is a check that succeeded and found no newer version; a test sets an UpdateInfo or
  // an error to get the other outcomes.
  Result<std::optional<records::UpdateInfo>> check_outcome = std::optional<records::UpdateInfo>();
  bool in_app = true;
  bool chinese = false;
  bool answer_ok = true;
};

TEST_F(UpdateFlowTest, IdleUpToDateAndFailedStartOneCheck) {
  for (SettingsUpdateState start : {SettingsUpdateState{UpdateIdle{}}, SettingsUpdateState{UpdateUpToDate{}},
                                    SettingsUpdateState{UpdateFailed{"x"}}}) {
    state.update_state = start;
    // The three rounds share one fixture, so jobs left from the previous round would spoil the
    // count of one.
    workers.clear();
    dialog();
    EXPECT_TRUE(std::holds_alternative<UpdateChecking>(state.update_state));
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_TRUE(asked.empty());
  }
}

TEST_F(UpdateFlowTest, CheckingAndInstallingDoNothing) {
  for (SettingsUpdateState start : {SettingsUpdateState{UpdateChecking{}}, SettingsUpdateState{UpdateInstalling{}}}) {
    state.update_state = start;
    dialog();
    EXPECT_EQ(state.update_state.index(), start.index());
  }
  EXPECT_TRUE(workers.empty());
  EXPECT_TRUE(asked.empty());
}

TEST_F(UpdateFlowTest, AvailableAsksBeforeDownloading) {
  state.update_state = UpdateAvailable{"0.4.0"};
  // Left over from an earlier download. Declining the question leaves the state alone, while
  // starting a download has to clear this, or the new one would begin by showing 70.
  state.download_progress = 70;
  answer_ok = false;
  dialog();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Download Tessaline 0.4.0?");
  EXPECT_EQ(asked[0].question, UpdateQuestion::download);
  EXPECT_EQ(std::get<UpdateAvailable>(state.update_state).version, "0.4.0");
  EXPECT_TRUE(workers.empty());

  answer_ok = true;
  dialog();
  const auto& downloading = std::get<UpdateDownloading>(state.update_state);
  EXPECT_EQ(downloading.version, "0.4.0");
  // Each download starts with its flag unset; the flag is shared with the state so that a later
  // dialog can ask for a cancel.
  EXPECT_FALSE(downloading.cancel->load());
  EXPECT_FALSE(state.download_progress);
  EXPECT_EQ(workers.size(), 1u);
}

TEST_F(UpdateFlowTest, DownloadingAsksToCancelAndOnlyOkSetsTheFlag) {
  // The test keeps its own reference to the flag in the state, so it sees what the dialog does to
  // it.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  state.update_state = UpdateDownloading{"0.4.0", flag};
  answer_ok = false;
  dialog();
  EXPECT_FALSE(flag->load());
  answer_ok = true;
  dialog();
  EXPECT_TRUE(flag->load());
  // Agreeing only raises the flag. The state stays at downloading until the worker's result
  // arrives, which then decides between going back to available and keeping a finished package.
  EXPECT_TRUE(std::holds_alternative<UpdateDownloading>(state.update_state));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, "Cancel the update download?");
  EXPECT_TRUE(workers.empty());
}

TEST_F(UpdateFlowTest, ReadyToInstallAsksAndCancelKeepsThePackage) {
  auto staged = empty_package();
  state.update_state = UpdateReadyToInstall{staged};
  answer_ok = false;
  dialog();
  EXPECT_EQ(std::get<UpdateReadyToInstall>(state.update_state).staged, staged);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Install the update and restart Tessaline?");
  EXPECT_EQ(asked[0].question, UpdateQuestion::install);

  answer_ok = true;
  dialog();
  EXPECT_TRUE(std::holds_alternative<UpdateInstalling>(state.update_state));
  EXPECT_EQ(workers.size(), 1u);
  // One reference is the test's and one belongs to the stored job. Had the state kept the package
  // as well, the count would be 3.
  EXPECT_EQ(staged.use_count(), 2) << "only the install worker holds it besides the test";
}

TEST_F(UpdateFlowTest, QuestionsInChinese) {
  EXPECT_EQ(update_question_text(UpdateQuestion::download, "0.4.0", true), "下载 Tessaline 0.4.0?");
  // Only the download question names a version; the other two get an empty one.
  EXPECT_EQ(update_question_text(UpdateQuestion::cancel, "", true), "取消下载更新？");
  EXPECT_EQ(update_question_text(UpdateQuestion::install, "", true), "安装更新并重启 Tessaline？");
  chinese = true;
  state.update_state = UpdateAvailable{"0.4.0"};
  answer_ok = false;
  dialog();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "下载 Tessaline 0.4.0?");
}

// The switch comes before the state: even a running download is not offered for cancelling, which
// the untouched flag confirms.
TEST_F(UpdateFlowTest, WithoutInAppUpdatesNothingIsAskedOrStarted) {
  in_app = false;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  for (SettingsUpdateState start : {SettingsUpdateState{UpdateIdle{}}, SettingsUpdateState{UpdateAvailable{"0.4.0"}},
                                    SettingsUpdateState{UpdateDownloading{"0.4.0", flag}}}) {
    state.update_state = start;
    dialog();
    EXPECT_EQ(state.update_state.index(), start.index());
  }
  EXPECT_FALSE(flag->load());
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(workers.empty());
}

TEST_F(UpdateFlowTest, TheCheckWorkerPublishesItsResultAndReportsIt) {
  check_outcome = std::optional<records::UpdateInfo>(records::UpdateInfo{"0.4.0", "https://example.invalid/a.zip"});
  dialog();
  ASSERT_EQ(workers.size(), 1u);
  workers[0]();
  ASSERT_EQ(commands.size(), 1u);
  // std::get throws if another command was written, so the kind of command is checked along with
  // its content.
  const auto& published = std::get<records::command::PublishUpdateState>(commands[0]).state;
  EXPECT_EQ(published, (records::PublishedUpdateState{records::AvailableUpdateState{
                           1767225600, records::UpdateInfo{"0.4.0", "https://example.invalid/a.zip"}}}));
  auto reported = results();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_GE(wakes, 1);
  // The worker does not touch the state itself; the move from checking to available happens when
  // its report is applied here.
  apply_backend_result(state, *reported[0]);
  EXPECT_EQ(std::get<UpdateAvailable>(state.update_state).version, "0.4.0");
}

TEST_F(UpdateFlowTest, AFailedCheckPublishesNothing) {
  check_outcome = std::unexpected(Error{"update check timed out"});
  dialog();
  // at() throws if the dialog started no worker, where operator[] would be undefined.
  workers.at(0)();
  // A failure reaches the user through the channel alone, so no update state is written for a
  // check that learned nothing.
  EXPECT_TRUE(commands.empty());
  auto reported = results();
  ASSERT_EQ(reported.size(), 1u);
  apply_backend_result(state, *reported[0]);
  EXPECT_EQ(std::get<UpdateFailed>(state.update_state).message, "update check timed out");
}

TEST(ProgressPercentsTest, WholePercentsOnlyWhenTheyChange) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;
    std::vector<int> sent;
  };
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  // Percents are rounded down: 5 and 9 of 1000 are still 0, and 10 gives 1. With a total of 0, any
  // received byte counts as 100. For huge counts the expected 1 fits a product received * 100 that
  // stops at the largest 64-bit value, as (2^64 - 1) / 2^63 is 1 in whole numbers; a wrapped
  // product would give 0. More bytes than the total stay at 100.
  const std::vector<Case> cases{
      {{{0, 1000}, {5, 1000}, {9, 1000}, {10, 1000}, {1000, 1000}}, {0, 1, 100}},
      {{{0, 0}, {1, 0}, {5, 0}}, {0, 100}},
      {{{1ULL << 62, 1ULL << 63}}, {1}},
      {{{largest, largest}}, {1}},
      {{{2000, 1000}}, {100}},
      {{{7, 1000}}, {0}},
  };
  for (const auto& c : cases) {
    // The object remembers the last percent it gave, so every case needs a new one; the first
    // value is always sent, even 0.
    ProgressPercents percents;
    std::vector<int> sent;
    for (const auto& [received, total] : c.counts) {
      if (auto percent = percents.next(received, total))
        sent.push_back(*percent);
    }
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(UpdateFlowTest, ADownloadGivesAtMost101ProgressResultsThenThePackage) {
  services.stage = [](std::string_view version, const update::DownloadProgress& progress,
                      const std::atomic<bool>&) -> Result<update::StagedUpdate> {
    EXPECT_EQ(version, "0.4.0");
    // One percent is 1000 bytes, so steps of 7 skip none. The loop ends at 99995, which is 99
    // percent; the call after it supplies the 100, making 101 different values from over 14000
    // calls.
    for (std::uint64_t received = 0; received <= 100000; received += 7)
      progress(received, 100000);
    progress(100000, 100000);
    update::StagedUpdate staged{update::DownloadCacheGuard{{}}, {}, {}, {}, {}};
    staged.cache.disarm();
    staged.candidate.manifest.version = "0.4.0";
    return staged;
  };
  state.update_state = UpdateAvailable{"0.4.0"};
  dialog();
  workers.at(0)();
  auto reported = results();
  ASSERT_GE(reported.size(), 2u);
  std::vector<int> percents;
  // Stops before the last result, which is the finished package and not a progress report;
  // std::get would throw on it.
  for (std::size_t i = 0; i + 1 < reported.size(); ++i)
    percents.push_back(std::get<DownloadProgressed>(reported[i]->value).percent);
  EXPECT_EQ(percents.size(), 101u);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // Applied in the order sent: progress counts only while downloading, and the package then ends
  // that state.
  for (auto& result : reported)
    apply_backend_result(state, *result);
  EXPECT_EQ(std::get<UpdateReadyToInstall>(state.update_state).staged->candidate.manifest.version, "0.4.0");
  EXPECT_EQ(snapshot_update_state(state.update_state, state.download_progress, true, true)["availableVersion"],
            "0.4.0");
}

TEST(ApplyBackendResultTest, AsTheTableSays) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto set_flag = std::make_shared<std::atomic<bool>>(true);
  struct Case {
    std::string name;
    SettingsUpdateState before;
    WorkerResult result;
    // A position in SettingsUpdateState, so reordering its alternatives changes this column. 3 is
    // the available state with its version and 7 the failed state with its message.
    std::size_t after; // the state's index
    std::string text;  // the version or message it carries
  };
  // After a download error, a set flag leads back to the available version and an unset one to the
  // failed state. A package that was finished anyway is kept, although the flag is set. Declining
  // elevation is no failure and carries no message.
  const std::vector<Case> cases{
      {"up to date", UpdateChecking{}, {CheckFinished{std::optional<records::UpdateInfo>()}}, 2, ""},
      {"newer",
       UpdateChecking{},
       {CheckFinished{std::optional<records::UpdateInfo>(records::UpdateInfo{"0.4.0", "u"})}},
       3,
       "0.4.0"},
      {"check error", UpdateChecking{}, {CheckFinished{std::unexpected(Error{"e"})}}, 7, "e"},
      {"cancelled download",
       UpdateDownloading{"0.4.0", set_flag},
       {DownloadFinished{std::unexpected(Error{"update download cancelled"})}},
       3,
       "0.4.0"},
      {"failed download",
       UpdateDownloading{"0.4.0", flag},
       {DownloadFinished{std::unexpected(Error{"update download timed out"})}},
       7,
       "update download timed out"},
      {"package first despite the flag",
       UpdateDownloading{"0.4.0", set_flag},
       {DownloadFinished{empty_package()}},
       5,
       ""},
      {"late progress", UpdateReadyToInstall{}, {DownloadProgressed{50}}, 5, ""},
      {"handed over", UpdateInstalling{}, {InstallFinished{InstallOutcome::handed_over}}, 6, ""},
      {"elevation declined", UpdateInstalling{}, {InstallFinished{InstallOutcome::declined}}, 0, ""},
      {"hand-off failed",
       UpdateInstalling{},
       {InstallFinished{std::unexpected(Error{"updater did not acknowledge the handoff"})}},
       7,
       "updater did not acknowledge the handoff"},
  };
  // A copy, so that applying the result works on a modifiable object and leaves the const table
  // alone.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    BackendState state;
    state.update_state = c.before;
    apply_backend_result(state, c.result);
    ASSERT_EQ(state.update_state.index(), c.after);
    if (const auto* available = std::get_if<UpdateAvailable>(&state.update_state)) {
      EXPECT_EQ(available->version, c.text);
    }
    if (const auto* failed = std::get_if<UpdateFailed>(&state.update_state)) {
      EXPECT_EQ(failed->message, c.text);
    }
  }
  BackendState idle;
  // Dereferencing the temporary pointer gives a modifiable result that lives until the end of this
  // statement. Progress is dropped while idle, but the same report counts once a download is
  // running.
  apply_backend_result(idle, *std::make_shared<WorkerResult>(WorkerResult{DownloadProgressed{10}}));
  EXPECT_FALSE(idle.download_progress);
  idle.update_state = UpdateDownloading{"0.4.0", flag};
  apply_backend_result(idle, *std::make_shared<WorkerResult>(WorkerResult{DownloadProgressed{10}}));
  EXPECT_EQ(idle.download_progress, 10);
}

// The program's own check, with every HTTPS request sent to a closed loopback proxy: nothing leaves the machine.
TEST(UpdateCheckWorkerTest, AFailingCheckFailsWithItsTextAndPublishesNothing) {
  testing::PrivateSession session;
  // HTTP clients differ in which spelling they read, so both are set. The exclusion lists are
  // removed because an entry there could bypass the proxy.
  testing::ScopedEnvironment proxy("https_proxy", std::string("http://127.0.0.1:9"));
  testing::ScopedEnvironment proxy_upper("HTTPS_PROXY", std::string("http://127.0.0.1:9"));
  testing::ScopedEnvironment no_proxy("no_proxy", std::nullopt);
  testing::ScopedEnvironment no_proxy_upper("NO_PROXY", std::nullopt);
  const auto services = default_update_flow_services();
  // The first check supplies the expected text; run_check_worker then checks again and must report
  // the same one.
  const auto direct = services.check();
  ASSERT_FALSE(direct);
  auto [sender, events] = make_ui_event_channel([](const platform::WindowMessage&) { return true; });
  run_check_worker(services, sender);
  BackendState state;
  state.update_state = UpdateChecking{};
  while (auto event = events.try_recv()) {
    if (auto* done = std::get_if<WorkerDone>(&*event))
      apply_backend_result(state, *done->result);
  }
  ASSERT_TRUE(std::holds_alternative<UpdateFailed>(state.update_state));
  EXPECT_EQ(std::get<UpdateFailed>(state.update_state).message, direct.error().message);
  EXPECT_FALSE(std::filesystem::exists(session.home() / ".tessaline" / "control"));
  EXPECT_FALSE(std::filesystem::exists(session.home() / ".tessaline" / "config.toml"));
}

TEST(UpdateQuestionBoxTest, TheStandInAnswersUnderTheQuestionsName) {
  testing::ScratchFolder folder;
  const auto script = folder.path() / "dialogs.txt";
  // The temporary stream is closed at the end of this statement, so the script is on disk before
  // the first question is asked.
  std::ofstream(script) << "update-download ok\nupdate-cancel cancel\n";
  testing::ScopedEnvironment use("TESSALINE_DIALOG_SCRIPT", script.string());
  const auto flags = platform::mb_okcancel | platform::mb_iconinformation;
  // Each script line pairs a dialog's name with its answer: ok returns true and cancel returns
  // false.
  EXPECT_TRUE(platform::ask_message_box(1, "Download Tessaline 0.4.0?", "Tessaline", flags,
                                        update_question_dialog(UpdateQuestion::download)));
  EXPECT_FALSE(platform::ask_message_box(1, "Cancel the update download?", "Tessaline", flags,
                                         update_question_dialog(UpdateQuestion::cancel)));
  EXPECT_EQ(update_question_dialog(UpdateQuestion::install), "update-install");
}

} // namespace
} // namespace tessaline::settings_app
