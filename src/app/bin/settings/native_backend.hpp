#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_state.hpp"
#include "app/bin/settings/background_workers.hpp"
#include "app/bin/settings/latest_status_slot.hpp"
#include "app/bin/settings/settings_backend.hpp"
#include "app/bin/settings/settings_main.hpp"
#include "app/bin/settings/status_poll.hpp"
#include "app/settings/status_snapshot.hpp"

namespace tessaline::settings_app {

using StatusSlot = LatestStatusSlot<settings::SettingsStatusSnapshot>;

// The calls of the backend that the state snapshot and the update flow answer. Each is optional: a missing one
// fails with a readable error.
struct BackendParts {
  std::function<Result<nlohmann::json>(const BackendState& state)> build_state_snapshot;
  std::function<Result<void>(BackendState& state, UiState& ui)> run_update_dialog;
  std::function<Result<void>(BackendState& state, const WorkerDone& done)> apply_backend_result;
};

// What the native backend is made of besides its state.
struct NativeBackendServices {
  BackendServices backend;
  BackendParts parts;
  // Running applications: nothing when they cannot be listed, and then the page gets no answer.
  RunningAppsLister list_running_apps;
  WallpaperLoader load_wallpaper;
};

// The settings window's backend: the state, the page actions, the status the poll thread leaves in `slot`, and the
// background workers.
class NativeBackend final : public SettingsBackend {
public:
  NativeBackend(NativeBackendServices services, std::shared_ptr<StatusSlot> slot, BackendState state);

  const BackendState& state() const { return state_; }
  BackendState& state() { return state_; }

  Result<std::optional<std::string>> apply_status(UiState& ui) override;
  Result<PageActionReply> handle_page_action(UiState& ui, const PageMessage& message) override;
  Result<void> apply_backend_result(UiState& ui, const WorkerDone& done) override;
  Result<void> refresh_displays(UiState& ui) override;
  Result<bool> save_pencil_shortcuts(UiState& ui, const nlohmann::json& payload) override;
  Result<nlohmann::json> build_state_snapshot(UiState& ui) override;
  Result<void> run_update_dialog(UiState& ui) override;
  bool start_shortcut_recording(UiState& ui, std::string_view id) override;
  std::optional<std::string> stop_shortcut_recording() override;
  Result<void> request_wallpaper(UiState& ui) override;
  void start_running_apps_worker(UiEventSender sender, std::string id) override;

private:
  NativeBackendServices services_;
  std::shared_ptr<StatusSlot> slot_;
  BackendState state_;
};

// The program's own: config.toml and the shortcut file in the data folder, the desktop's displays, status.json read
// whole and judged by its age, requests into the receiver's inbox, the desktop's link opener, the clipboard and the
// save dialog, the diagnostics file written atomically.
NativeBackendServices default_native_backend_services();

// The poll's services for the program: status.json judged by the same freshness rule, and the session's quit event.
StatusPollServices<settings::SettingsStatusSnapshot> default_status_poll_services();

// status.json when it can be read and was written within the freshness bound; a failed read is none.
std::optional<settings::SettingsStatusSnapshot> read_fresh_status(const Clock& clock = system_clock());

} // namespace tessaline::settings_app
