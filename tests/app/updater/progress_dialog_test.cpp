/*
 * Checks the update progress dialog without a real window: notifications go straight to the dialog
 * callback, and a recording window keeps the messages that come back. Creation shows the first
 * text, the first timer starts the job, and later timers pick up progress and the result from the
 * worker. The worker is either steered through promises from the test thread, or run inside the
 * timer call itself. Tests compare the complete message list after a step, so a missing, repeated
 * or reordered message fails. Checks that depend on the interface language run in forked
 * processes.
 */
#include "app/updater/progress_dialog.hpp"

#include <pthread.h>

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/forked_check.hpp"

namespace tessaline::updater {
namespace {

using platform::TaskDialogNotification;

// The task dialog host as the dialog sees it, recording every message sent to it in order.
class RecordingWindow final : public platform::TaskDialogWindow {
public:
  void set_content(std::string_view text) override { sent.push_back(fmt::format("content {}", text)); }
  void enable_button(int id, bool enabled) override { sent.push_back(fmt::format("enable {} {}", id, enabled)); }
  void set_marquee(bool running, std::uint32_t interval) override {
    sent.push_back(fmt::format("marquee {} {}", running, interval));
  }
  // The answer is fixed at true, so these tests cover just the case where the window accepts the
  // change.
  bool show_progress_bar(bool shown) override {
    sent.push_back(shown ? "progress-bar shown" : "progress-bar hidden");
    return true;
  }
  // Empties the record as it returns it, so a check sees just the messages since the previous
  // take. An empty result after a timer therefore proves that the dialog sent nothing.
  std::vector<std::string> take() { return std::exchange(sent, {}); }
  std::vector<std::string> sent;
};

// The messages for one change of the dialog, in the order they must arrive. Button 101 is enabled
// exactly when the job is not running, while button 100 follows its own flag. For example,
// change("x", true, false) gives "content x", "enable 101 false", "enable 100 false", "marquee
// true 30" and "progress-bar shown". The interval stays 30 even when the marquee stops.
std::vector<std::string> change(std::string_view content, bool running, bool cancel_enabled) {
  return {fmt::format("content {}", content), fmt::format("enable 101 {}", !running),
          fmt::format("enable 100 {}", cancel_enabled), fmt::format("marquee {} 30", running),
          running ? "progress-bar shown" : "progress-bar hidden"};
}

// Each language is settled once per process: every check runs in a process of its own.
template <typename Check> void in_language(const char* lang, Check check) {
  // A failed expectation inside the fork is recorded in the child alone. HasFailure turns it into
  // the child's result, which the parent compares with 0; without that line a failing check would
  // pass here.
  EXPECT_EQ(testing::forked_check([&] {
              testing::use_only_lang(lang);
              check();
              return !::testing::Test::HasFailure();
            }),
            0)
      << lang;
}

// Shared by the steered dialog and the end cases, so that a worker can prove it was handed this
// very request by comparing with it.
const UpdateRequest request{std::string(32, 'b'), std::string(64, 'c'), true};
// Follows the progress text after a blank line while a job runs. The cancellation text and the
// results are shown without it.
constexpr std::string_view keep_open = "Keep this window open while Tessaline updates. Windows may show a security "
                                       "prompt that needs your attention.";
constexpr std::string_view did_not_complete = "The update did not complete. Keep any update and backup files. Reopen "
                                              "Tessaline to check recovery before trying again.";

// A job on a worker thread of its own that the test steers: it hands out its progress sender, then waits for the
// test to say how it ends.
struct SteeredJob {
  // Set once per job, from the worker thread. A second run of the job would throw here, because a
  // promise takes one value.
  std::promise<ProgressSender> sender;
  // Must be set in every test that starts the job: the worker blocks on it, and the destructor
  // joins the worker.
  std::promise<Result<UpdateOutcome>> end;
  // Written by the worker before it sets the sender promise. Read it after getting the sender,
  // since that get is what orders the two threads.
  std::optional<UpdateRequest> seen_request;
  // Kept for its address, to show that the worker polls the same flag that the dialog sets.
  const std::atomic<bool>* cancel = nullptr;
  std::thread thread;
  // Counts calls of the thread starter, so a test can show that repeated timers start one job and
  // no more.
  int starts = 0;

  // Call once per job: get_future throws on a second call. The callbacks hold this object's
  // address, so it must not move or die while the state is in use.
  DialogState state(std::optional<UpdateRequest> wanted) {
    auto ended = std::make_shared<std::shared_future<Result<UpdateOutcome>>>(end.get_future().share());
    UpdateWorkerServices worker{
        .run_job =
            [this, ended](const UpdateRequest& got, const ProgressSender& progress, const std::atomic<bool>& flag) {
              seen_request = got;
              cancel = &flag;
              // Comes after the two assignments above, because it releases the test thread that
              // goes on to read them.
              sender.set_value(progress);
              return ended->get();
            },
        .journal_message = [](const UpdateRequest&) -> Result<std::string> { return fail("not asked"); },
    };
    // The starter keeps the thread in a member instead of detaching it, so that the test can join
    // it. Returning true tells the dialog that the thread started.
    return make_dialog_state(std::move(wanted), std::move(worker), [this](std::function<void()> body) {
      ++starts;
      thread = std::thread(std::move(body));
      return true;
    });
  }
  // A joinable std::thread would end the process when destroyed. The join waits until the end
  // promise has been set; a dialog whose job never started has nothing to join.
  ~SteeredJob() {
    if (thread.joinable())
      thread.join();
  }
};

// For dialogs whose state is built by hand rather than through SteeredDialog. The second message
// parameter is passed as 0.
std::int32_t notify(RecordingWindow& window, DialogState& state, TaskDialogNotification what, std::uint64_t w = 0) {
  return progress_dialog_callback(window, what, w, 0, state);
}

// A dialog over a steered job, driven as the task dialog host drives it.
struct SteeredDialog {
  // The state is built from the job, which works because job is declared before state and members
  // are constructed in that order.
  explicit SteeredDialog(std::optional<UpdateRequest> wanted = request) : state(job.state(std::move(wanted))) {}
  std::int32_t notify(TaskDialogNotification what, std::uint64_t w = 0) {
    return progress_dialog_callback(window, what, w, 0, state);
  }

  SteeredJob job;
  DialogState state;
  RecordingWindow window;
};

TEST(ProgressDialog, Configuration) {
  in_language("en_US.UTF-8", [] {
    const auto config = progress_dialog_config();
    EXPECT_EQ(config.owner, std::nullopt);
    EXPECT_EQ(config.flags, 0x0C08U);
    EXPECT_EQ(config.common_buttons, 0U);
    EXPECT_EQ(config.title, "Tessaline Update");
    EXPECT_EQ(config.main_instruction, "Tessaline Update");
    EXPECT_EQ(config.main_icon_resource, 1);
    EXPECT_EQ(config.content, "Preparing update…");
    // Stops the check if the count is wrong, as the lines below index both buttons.
    ASSERT_EQ(config.buttons.size(), 2U);
    EXPECT_EQ(config.buttons[0].id, 100);
    EXPECT_EQ(config.buttons[0].text, "Cancel update");
    EXPECT_EQ(config.buttons[1].id, 101);
    EXPECT_EQ(config.buttons[1].text, "Close");
    EXPECT_EQ(config.default_button, 101);
    EXPECT_EQ(config.width, 340U);
  });
  in_language("zh_CN.UTF-8", [] {
    const auto config = progress_dialog_config();
    EXPECT_EQ(config.title, "Tessaline 更新");
    EXPECT_EQ(config.main_instruction, "Tessaline 更新");
    EXPECT_EQ(config.content, "正在准备更新……");
    EXPECT_EQ(config.buttons[0].text, "取消更新");
    EXPECT_EQ(config.buttons[1].text, "关闭");
  });
}

TEST(ProgressDialog, NoRequestShowsTheInvalidRequestAtOnceAndStartsNothing) {
  for (const auto& [lang, content] :
       {std::pair{"en_US.UTF-8", "Update not completed\n\nInvalid update request. Start the update from Tessaline "
                                 "Settings."},
        std::pair{"zh_CN.UTF-8", "更新未完成\n\n更新请求无效。请从 Tessaline 设置中开始更新。"}}) {
    // The text is copied into a string here, since a structured binding is not captured by name on
    // its own in every compiler mode.
    in_language(lang, [content = std::string(content)] {
      SteeredDialog dialog(std::nullopt);
      EXPECT_EQ(dialog.notify(TaskDialogNotification::Created), platform::s_ok);
      EXPECT_EQ(dialog.window.take(), change(content, false, false));
      // The invalid request is final from creation on: a timer neither redraws it nor starts a
      // job.
      EXPECT_EQ(dialog.notify(TaskDialogNotification::Timer, 200), platform::s_ok);
      EXPECT_TRUE(dialog.window.take().empty());
      EXPECT_EQ(dialog.job.starts, 0);
      // s_ok lets the dialog close. While a job runs the same click gets s_false, which keeps the
      // window open.
      EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, platform::idcancel), platform::s_ok);
    });
  }
}

TEST(ProgressDialog, AJobFromStartToResult) {
  in_language("en_US.UTF-8", [] {
    SteeredDialog dialog;
    dialog.notify(TaskDialogNotification::Created);
    EXPECT_EQ(dialog.window.take(), change(fmt::format("Preparing update…\n\n{}", keep_open), true, false));
    // Creation just draws the dialog; the job waits for the first timer.
    EXPECT_EQ(dialog.job.starts, 0);
    // No button may close the window during a job. Cancel is not allowed yet either, so clicking
    // it must leave the flag untouched.
    for (const std::uint64_t button : {100, 101, platform::idcancel})
      EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, button), platform::s_false) << button;
    EXPECT_FALSE(dialog.state.cancel_requested->load());

    dialog.notify(TaskDialogNotification::Timer, 200);
    EXPECT_EQ(dialog.job.starts, 1);
    // Blocks until the worker has reached its job, which makes the two reads below well ordered.
    auto progress = dialog.job.sender.get_future().get();
    EXPECT_EQ(dialog.job.seen_request, request);
    EXPECT_EQ(dialog.job.cancel, dialog.state.cancel_requested.get());
    // With no progress waiting, further timers must not redraw the same content or start a second
    // job.
    dialog.notify(TaskDialogNotification::Timer, 400);
    dialog.notify(TaskDialogNotification::Timer, 600);
    EXPECT_TRUE(dialog.window.take().empty());

    // The last argument allows cancelling, which is why the expected change enables button 100.
    // The message waits in the channel until the next timer shows it.
    send_progress(progress, "Saving settings and waiting for Tessaline to exit...", "", true);
    dialog.notify(TaskDialogNotification::Timer, 800);
    EXPECT_EQ(dialog.window.take(),
              change(fmt::format("Saving settings and waiting for Tessaline to exit...\n\n{}", keep_open), true, true));

    // The click asks the worker to stop but keeps the window open. The new text and the disabled
    // cancel button appear at once, without waiting for a timer.
    EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, 100), platform::s_false);
    EXPECT_TRUE(dialog.state.cancel_requested->load());
    const auto cancelling = change("Cancellation requested. Waiting for the updater to stop safely…", true, false);
    EXPECT_EQ(dialog.window.take(), cancelling);
    // A second click changes nothing; the empty take further down covers it as well.
    EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, 100), platform::s_false);
    // Both updates arrive after the cancel request, one of them allowing cancel again. Neither may
    // replace the cancellation text or bring the button back.
    send_progress(progress, "Installing the verified update. Keep this window open.", "", false);
    send_progress(progress, "Saving settings and waiting for Tessaline to exit...", "", true);
    dialog.notify(TaskDialogNotification::Timer, 1000);
    EXPECT_TRUE(dialog.window.take().empty()) << "the cancellation text stays until the result";
    EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, 101), platform::s_false);

    dialog.job.end.set_value(UpdateOutcome::CancelledBeforeInstall);
    // Joining first guarantees that the result has been delivered, so a single timer is enough to
    // show it.
    dialog.job.thread.join();
    dialog.notify(TaskDialogNotification::Timer, 1200);
    EXPECT_EQ(dialog.window.take(), change("Update cancelled before installation. The existing installation was not "
                                           "replaced. If Tessaline has closed, open it again manually.",
                                           false, false));
    // A notification that the dialog has no use for is answered with s_ok and sends no message of
    // its own.
    EXPECT_EQ(dialog.notify(TaskDialogNotification::Help), platform::s_ok);
    EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, platform::idcancel), platform::s_ok);
  });
}

TEST(ProgressDialog, InstallingDisablesCancelAgain) {
  in_language("en_US.UTF-8", [] {
    SteeredDialog dialog;
    dialog.notify(TaskDialogNotification::Created);
    dialog.notify(TaskDialogNotification::Timer, 200);
    auto progress = dialog.job.sender.get_future().get();
    send_progress(progress, "Saving settings and waiting for Tessaline to exit...", "", true);
    dialog.notify(TaskDialogNotification::Timer, 400);
    // Drops the change that enabled cancel, leaving just the change to installing for the
    // comparison below.
    dialog.window.take();
    send_progress(progress, "Installing the verified update. Keep this window open.", "", false);
    dialog.notify(TaskDialogNotification::Timer, 600);
    EXPECT_EQ(
        dialog.window.take(),
        change(fmt::format("Installing the verified update. Keep this window open.\n\n{}", keep_open), true, false));
    // The click meets a disabled cancel: the window stays, the flag stays false and no
    // cancellation text appears.
    EXPECT_EQ(dialog.notify(TaskDialogNotification::ButtonClicked, 100), platform::s_false);
    EXPECT_FALSE(dialog.state.cancel_requested->load());
    EXPECT_TRUE(dialog.window.take().empty());
    // Lets the worker return; otherwise the job's destructor would wait for it without end.
    dialog.job.end.set_value(UpdateOutcome::Complete);
  });
}

// How each end of a job reads, from a worker that runs at once.
struct EndCase {
  std::string name;
  std::function<Result<UpdateOutcome>()> runner; // empty: the worker never runs
  // What the thread starter reports. False stands for a system that could not create the thread.
  bool thread_starts = true;
  std::string english;
  std::string chinese;
};

std::vector<EndCase> end_cases() {
  // The same text that the journal_message callback returns in the test below. It must appear
  // after a blank line for the recovery and reboot ends, and nowhere else.
  const std::string journal = "Installer exit was not recorded; preserve files for manual recovery";
  auto ends = [](UpdateOutcome outcome) { return [outcome]() -> Result<UpdateOutcome> { return outcome; }; };
  // The error row expects its text to stop before the colon: "another updater owns this
  // installation: busy" plus an escape byte shows as "another updater owns this installation". The
  // last three rows, an exception, a body dropped without running and a thread that did not start,
  // share one general text, because none of them yields an outcome or an error to show.
  return {
      {"complete", ends(UpdateOutcome::Complete), true,
       "Update complete. The new Tessaline version has restarted successfully.",
       "更新完成。新版 Tessaline 已成功重新启动。"},
      {"rolled back", ends(UpdateOutcome::RolledBack), true,
       "The update could not complete. The previous version was restored and its restart was verified.",
       "更新未完成。上一版本已恢复，并已确认重新启动。"},
      {"cancelled", ends(UpdateOutcome::CancelledBeforeInstall), true,
       "Update cancelled before installation. The existing installation was not replaced. If Tessaline has closed, "
       "open it again manually.",
       "已在安装前取消更新。现有安装未被替换。如 Tessaline 已退出，请手动重新打开。"},
      {"recovery", ends(UpdateOutcome::RecoveryRequired), true,
       "Recovery is required; restart has not been confirmed. Keep the update and backup files. Reopen Tessaline to "
       "check recovery; an unknown installer outcome requires manual repair. Contact support if recovery cannot "
       "continue.\n\n" +
           journal,
       "需要恢复，尚未确认重新启动。请保留更新和备份文件，再次打开 Tessaline "
       "检查恢复状态；安装器结果不明时需要手动修复。"
       "如无法继续恢复，请联系支持。\n\n" +
           journal},
      {"reboot", ends(UpdateOutcome::RebootRequired), true,
       "Windows reports that a restart is required. Tessaline remains blocked to prevent a mixed-version launch. Keep "
       "the recovery files and contact support for manual repair after restarting Windows. No automatic reboot or "
       "update-complete result is claimed.\n\n" +
           journal,
       "Windows 提示需要重新启动系统。为防止混合版本启动，Tessaline 暂时无法运行。请保留恢复文件，在重启 Windows "
       "后联系支持进行手动修复。不会自动重启，也不会将此状态报告为更新完成。\n\n" +
           journal},
      {"error", []() -> Result<UpdateOutcome> { return fail("another updater owns this installation: busy\x1b"); },
       true, "Update not completed\n\nanother updater owns this installation",
       "更新未完成\n\nanother updater owns this installation"},
      {"broken invariant", []() -> Result<UpdateOutcome> { throw std::logic_error("broken"); }, true,
       "Update not completed\n\n" + std::string(did_not_complete),
       "更新未完成\n\n更新未完成。请保留更新和备份文件，重新打开 Tessaline 检查恢复状态后再重试。"},
      {"worker ends without a word",
       {},
       true,
       "Update not completed\n\n" + std::string(did_not_complete),
       "更新未完成\n\n更新未完成。请保留更新和备份文件，重新打开 Tessaline 检查恢复状态后再重试。"},
      {"no thread",
       {},
       false,
       "Update not completed\n\n" + std::string(did_not_complete),
       "更新未完成\n\n更新未完成。请保留更新和备份文件，重新打开 Tessaline 检查恢复状态后再重试。"},
  };
}

TEST(ProgressDialog, EachEndShowsItsTextInBothLanguages) {
  for (const char* lang : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
    in_language(lang, [lang] {
      const bool chinese = std::string_view(lang).starts_with("zh");
      for (const auto& row : end_cases()) {
        UpdateWorkerServices worker{
            .run_job = [&row](const UpdateRequest&, const ProgressSender&,
                              const std::atomic<bool>&) { return row.runner(); },
            .journal_message = [](const UpdateRequest& got) -> Result<std::string> {
              // A wrong request gives an error instead of the journal text, so the recovery and
              // reboot rows would fail.
              if (got != request)
                return fail("wrong job");
              return std::string("Installer exit was not recorded; preserve files for manual recovery");
            },
        };
        // When there is no runner, the body is destroyed without being called. The dialog must
        // notice this by itself, since no result will ever arrive.
        auto state = make_dialog_state(request, std::move(worker), [&row](std::function<void()> body) {
          if (row.runner)
            body(); // at once, on this thread: the same timer sees the end
          return row.thread_starts;
        });
        RecordingWindow window;
        notify(window, state, TaskDialogNotification::Created);
        // Drops the opening "preparing" messages, so that the comparison holds just what the timer
        // sent.
        window.take();
        notify(window, state, TaskDialogNotification::Timer, 200);
        EXPECT_EQ(window.take(), change(chinese ? row.chinese : row.english, false, false)) << row.name;
        // Every end, good or bad, must let the user close the window.
        EXPECT_EQ(notify(window, state, TaskDialogNotification::ButtonClicked, 101), platform::s_ok) << row.name;
      }
    });
  }
}

TEST(ProgressDialog, SanitizedTexts) {
  const std::string long_text(2049, 'x');
  // Control characters go, but tab and newline stay. An escape byte is removed alone, so "[0m"
  // remains as plain text. U+0085 and U+009F are two-byte controls and go whole, while U+00A0,
  // just past that range, is kept. The limit is 2048 characters, not bytes, counted after removal:
  // 2047 x, a dropped "\r" and "更" make exactly 2048, so "新" is cut.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"a\rb\x1b[0mc", "ab[0mc"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"next\xc2\x85line\x7f\xc2\x9f", "nextline"},
      {"\x01\x08\x0b\x0c\x1f", ""},
      {long_text, long_text.substr(0, 2048)},
      {std::string(2047, 'x') + "\r更新", std::string(2047, 'x') + "更"},
      {"更新\xc2\xa0ok", "更新\xc2\xa0ok"},
  };
  for (const auto& [given, shown] : rows)
    EXPECT_EQ(sanitize_dialog_text(given), shown) << given.substr(0, 20);
}

TEST(ProgressDialog, ProgressTextsAreSanitizedWhenShown) {
  in_language("en_US.UTF-8", [] {
    SteeredDialog dialog;
    // The job starts from the timer even though no Created notification came first. The raw update
    // is then put straight into the channel, so the cleaning has to happen in the dialog.
    dialog.notify(TaskDialogNotification::Timer, 200);
    auto progress = dialog.job.sender.get_future().get();
    (void)progress.try_send(ProgressUpdate{"Copying\r\x1b files\tnow", false});
    dialog.window.take();
    dialog.notify(TaskDialogNotification::Timer, 400);
    // The carriage return and the escape byte are gone, while the tab inside the text survives.
    EXPECT_EQ(dialog.window.take(), change(fmt::format("Copying files\tnow\n\n{}", keep_open), true, false));
    dialog.job.end.set_value(UpdateOutcome::Complete);
  });
}

TEST(ProgressDialog, TheWorkerThreadIsNamed) {
  std::promise<std::string> name;
  // Stops the test if the thread did not start, because the get below would then wait forever.
  ASSERT_TRUE(start_update_helper_thread([&name] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name.set_value(buffer);
  }));
  EXPECT_EQ(name.get_future().get(), "tessaline-updat"); // Linux keeps 15 bytes of a thread's name
}

} // namespace
} // namespace tessaline::updater
