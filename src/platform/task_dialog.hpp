#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// TASKDIALOGCONFIG's flags and the callback's notifications and results, with the system's values.
inline constexpr std::uint32_t tdf_allow_dialog_cancellation = 0x0008;
inline constexpr std::uint32_t tdf_show_marquee_progress_bar = 0x0400;
inline constexpr std::uint32_t tdf_callback_timer = 0x0800;

enum class TaskDialogNotification : std::uint32_t {
  Created = 0,
  Navigated = 1,
  ButtonClicked = 2,
  HyperlinkClicked = 3,
  Timer = 4,
  Destroyed = 5,
  RadioButtonClicked = 6,
  DialogConstructed = 7,
  VerificationClicked = 8,
  Help = 9,
  ExpandoButtonClicked = 10,
};

inline constexpr std::int32_t s_ok = 0;
inline constexpr std::int32_t s_false = 1;
// The button id of Escape, Alt+F4 and the title bar's close button.
inline constexpr int idcancel = 2;

struct TaskDialogButton {
  int id = 0;
  std::string text;
  // The word that presses this button in the dialog stand-in's script; Windows has no use for it.
  std::string script_word;
};

struct TaskDialogConfig {
  std::optional<std::uint64_t> owner;
  std::uint32_t flags = 0;
  std::uint32_t common_buttons = 0;
  std::string title;
  std::string main_instruction;
  int main_icon_resource = 0; // the program's own icon resource
  std::string content;
  std::vector<TaskDialogButton> buttons;
  int default_button = 0;
  std::uint32_t width = 0; // dialog units
  // The dialog's name in the dialog stand-in's script and print-out; Windows has no use for it.
  std::string script_name;
};

// The shown dialog, as its callback may change it (TDM_* messages and the progress bar's child window).
class TaskDialogWindow {
public:
  virtual ~TaskDialogWindow() = default;
  virtual void set_content(std::string_view text) = 0;                   // TDM_SET_ELEMENT_TEXT, TDE_CONTENT
  virtual void enable_button(int id, bool enabled) = 0;                  // TDM_ENABLE_BUTTON
  virtual void set_marquee(bool running, std::uint32_t interval_ms) = 0; // TDM_SET_PROGRESS_BAR_MARQUEE
  // Shows or hides the child window of class "msctls_progress32"; false when there is none.
  virtual bool show_progress_bar(bool shown) = 0;
};

// The callback: the window, the notification and its two parameters; returns the notification's result.
using TaskDialogCallback =
    std::function<std::int32_t(TaskDialogWindow&, TaskDialogNotification, std::uint64_t, std::int64_t)>;

// TaskDialogIndirect: runs the dialog modally until a button click the callback answers with s_ok; returns that
// button. Fails with the system's description of the error when the dialog cannot be shown. The dialog's timer
// runs on `clock`.
Result<int> run_task_dialog(const TaskDialogConfig& config, const TaskDialogCallback& callback,
                            const Clock& clock = system_clock());

} // namespace tessaline::platform
