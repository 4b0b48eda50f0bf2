#include "platform/task_dialog.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using namespace std::chrono_literals;

TaskDialogConfig two_button_dialog() {
  TaskDialogConfig config;
  config.title = "T";
  config.content = "first";
  config.buttons = {{100, "Stop", "cancel"}, {101, "Close", "close"}};
  config.default_button = 101;
  config.script_name = "task-test";
  return config;
}

// A dialog whose "Stop" becomes pressable at the second timer and which finishes at the fourth; every click
// before the end is refused, as a running job refuses them.
struct Run {
  Result<int> closed_by = 0;
  std::vector<int> clicks;
  std::vector<std::uint64_t> timer_ms; // the milliseconds each timer notification gave
};

Run run_with_script(const std::optional<std::string>& line) {
  testing::ScratchFolder folder;
  const auto script = folder.path() / "script.txt";
  std::ofstream(script) << "# comment\nother cancel\n" << line.value_or("") << "\n";
  testing::ScopedEnvironment scripted("TESSALINE_DIALOG_SCRIPT", script.string());
  Run run;
  int timers = 0;
  ManualClock clock;
  std::atomic<bool> finished{false};
  std::thread dialog([&] {
    run.closed_by = run_task_dialog(
        two_button_dialog(),
        [&](TaskDialogWindow& window, TaskDialogNotification what, std::uint64_t parameter, std::int64_t) {
          if (what == TaskDialogNotification::Created) {
            window.enable_button(100, false);
            window.enable_button(101, false);
          } else if (what == TaskDialogNotification::Timer) {
            ++timers;
            run.timer_ms.push_back(parameter);
            window.enable_button(100, timers == 2);
            window.enable_button(101, timers >= 4);
          } else if (what == TaskDialogNotification::ButtonClicked) {
            run.clicks.push_back(static_cast<int>(parameter));
            return timers >= 4 ? s_ok : s_false;
          }
          return s_ok;
        },
        clock);
    finished = true;
  });
  // The dialog parks on the clock between its ticks; each move of the clock lets exactly one tick through.
  while (!finished) {
    if (clock.pending_waits() == 1)
      clock.advance(200ms);
    else
      std::this_thread::yield();
  }
  dialog.join();
  return run;
}

TEST(TaskDialogStandIn, ScriptedButtonsArePressedOnceEnabled) {
  const auto cancelled = run_with_script("task-test cancel");
  EXPECT_EQ(cancelled.closed_by, 101);
  EXPECT_EQ(cancelled.clicks, (std::vector<int>{100, 101}));
  EXPECT_EQ(cancelled.timer_ms, (std::vector<std::uint64_t>{200, 400, 600, 800}));
  for (const auto& line : {std::optional<std::string>{"task-test close"}, std::optional<std::string>{}}) {
    const auto closed = run_with_script(line);
    EXPECT_EQ(closed.closed_by, 101);
    EXPECT_EQ(closed.clicks, (std::vector<int>{101}));
  }
}

TEST(TaskDialogStandIn, FailIsADialogThatCannotShow) {
  const auto failed = run_with_script("task-test fail");
  EXPECT_FALSE(failed.closed_by.has_value());
  EXPECT_TRUE(failed.clicks.empty());
}

} // namespace
} // namespace tessaline::platform
