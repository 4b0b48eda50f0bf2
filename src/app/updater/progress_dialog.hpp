#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/updater/update_worker.hpp"
#include "platform/task_dialog.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

inline constexpr int cancel_update_button = 100;
inline constexpr int close_button = 101;

// Starts the worker's body on a thread of its own that nobody waits for; false when no thread could be started.
using WorkerStart = std::function<bool(std::function<void()>)>;

// The dialog thread's own record of the job it shows.
struct DialogState {
  std::optional<UpdateRequest> request; // until the first timer notification starts the worker
  std::optional<channels::Receiver<ProgressUpdate>> progress;
  std::optional<channels::Receiver<OutcomeMessage>> outcome;
  std::string progress_text;
  bool cancellable = false;
  std::optional<OutcomeMessage> result; // none while the job runs; a text is an error
  std::shared_ptr<std::atomic<bool>> cancel_requested = std::make_shared<std::atomic<bool>>(false);

  struct Shown {
    std::string content;
    bool running = false;
    bool cancel_enabled = false;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> last_shown;

  UpdateWorkerServices worker;
  WorkerStart start_worker;
};

// The state for a request, or for none: then the dialog opens on the invalid-request result.
DialogState make_dialog_state(std::optional<UpdateRequest> request, UpdateWorkerServices worker,
                              WorkerStart start_worker);

// The texts without control characters other than tab and line feed, cut to 2048 characters.
std::string sanitize_dialog_text(std::string_view text);

// The task dialog as the updater shows it, in the interface language.
platform::TaskDialogConfig progress_dialog_config();

std::int32_t progress_dialog_callback(platform::TaskDialogWindow& window, platform::TaskDialogNotification notification,
                                      std::uint64_t wparam, std::int64_t lparam, DialogState& state);

// Brings the window up to the state's content, buttons and progress bar; sends nothing when nothing changed.
void refresh_progress_dialog(DialogState& state, platform::TaskDialogWindow& window);

// A thread named "tessaline-update-helper", detached.
bool start_update_helper_thread(std::function<void()> body);

// Runs the dialog modally until the user closes it; the system's error when it cannot be shown.
Result<void> show_progress_dialog(std::optional<UpdateRequest> request, UpdateWorkerServices worker);

} // namespace tessaline::updater
