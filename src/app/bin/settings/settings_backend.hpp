#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/bin/settings/ui_event.hpp"
#include "app/bin/settings/ui_state.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// What a page action gives back to the loop besides its effects: a diagnostics object for the page, or nothing.
struct PageActionReply {
  std::optional<nlohmann::json> diagnostics;
};

// The settings window's native side as the UI loop reaches it: configuration edits, requests to the receiver,
// updates, shortcut recording and the background workers. Used on the UI thread only; every call gets the UI
// state it runs in (the window, the page, the sender and the loop's own fields).
class SettingsBackend {
public:
  virtual ~SettingsBackend() = default;

  // Takes the newest status out of the poll thread's slot and applies it; a message text to show the user, or
  // nothing.
  virtual Result<std::optional<std::string>> apply_status(UiState& state) = 0;
  // Every page action the loop does not handle itself.
  virtual Result<PageActionReply> handle_page_action(UiState& state, const PageMessage& message) = 0;
  virtual Result<void> apply_backend_result(UiState& state, const WorkerDone& done) = 0;
  // Reads the desktop's displays again.
  virtual Result<void> refresh_displays(UiState& state) = 0;
  // The page's `savePencilShortcuts` payload: whether it was saved.
  virtual Result<bool> save_pencil_shortcuts(UiState& state, const nlohmann::json& payload) = 0;
  // The state snapshot without its `windowMaximized` member, which the loop sets.
  virtual Result<nlohmann::json> build_state_snapshot(UiState& state) = 0;
  // The manual update check and what follows it.
  virtual Result<void> run_update_dialog(UiState& state) = 0;
  // Starts recording a key chord for request `id`; false when it could not start.
  virtual bool start_shortcut_recording(UiState& state, std::string_view id) = 0;
  // Ends a recording: the request id that was still waiting for a chord, or nothing.
  virtual std::optional<std::string> stop_shortcut_recording() = 0;
  // After each posted snapshot and each pane change: the picture of the mapped display for the Pencil pane.
  virtual Result<void> request_wallpaper(UiState& state) = 0;
  // Lists the running applications away from the UI thread and answers request `id` through `sender`.
  virtual void start_running_apps_worker(UiEventSender sender, std::string id) = 0;
};

} // namespace tessaline::settings_app
