#include "platform/task_dialog.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "platform/linux/dialog_script.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::platform {
namespace {

// Headless: every content the dialog is given is printed as "[<name>] <text>", and the buttons keep their state
// so the script presses only what a user could press.
class HeadlessTaskDialog final : public TaskDialogWindow {
public:
  explicit HeadlessTaskDialog(const TaskDialogConfig& config) : name_(config.script_name) {
    for (const auto& button : config.buttons)
      enabled_[button.id] = true;
    set_content(config.content);
  }

  void set_content(std::string_view text) override {
    fmt::print(stderr, "[{}] {}\n", name_, text);
    std::fflush(stderr);
  }
  void enable_button(int id, bool enabled) override { enabled_[id] = enabled; }
  void set_marquee(bool, std::uint32_t) override {}
  bool show_progress_bar(bool) override { return true; }

  bool is_enabled(int id) const {
    const auto found = enabled_.find(id);
    return found != enabled_.end() && found->second;
  }

private:
  std::string name_;
  std::map<int, bool> enabled_;
};

const TaskDialogButton* button_for(const TaskDialogConfig& config, std::string_view word) {
  const auto found = std::ranges::find(config.buttons, word, &TaskDialogButton::script_word);
  return found == config.buttons.end() ? nullptr : &*found;
}

} // namespace

// The script's line for the dialog: "fail" keeps it from showing; a button's word presses that button once it is
// enabled, after which the default button is pressed once enabled, as an unattended dialog would be closed;
// without a line only the default button is pressed.
Result<int> run_task_dialog(const TaskDialogConfig& config, const TaskDialogCallback& callback, const Clock& clock) {
  const auto answer = linux_os::scripted_dialog_answer(config.script_name);
  if (answer == "fail")
    return fail("The dialog could not be created (stand-in told to fail).");
  const TaskDialogButton* scripted = answer ? button_for(config, *answer) : nullptr;
  HeadlessTaskDialog window(config);
  (void)callback(window, TaskDialogNotification::Created, 0, 0);
  const auto started = clock.steady_now();
  for (;;) {
    wait_on_clock(std::chrono::milliseconds(200), clock);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
    (void)callback(window, TaskDialogNotification::Timer, static_cast<std::uint64_t>(elapsed.count()), 0);
    // A scripted button that never became pressable gives way to the default one once that is.
    int press = 0;
    if (scripted != nullptr && window.is_enabled(scripted->id)) {
      press = scripted->id;
      scripted = nullptr;
    } else if (window.is_enabled(config.default_button)) {
      press = config.default_button;
      scripted = nullptr;
    } else {
      continue;
    }
    if (callback(window, TaskDialogNotification::ButtonClicked, static_cast<std::uint64_t>(press), 0) == s_ok) {
      (void)callback(window, TaskDialogNotification::Destroyed, 0, 0);
      return press;
    }
  }
}

} // namespace tessaline::platform
