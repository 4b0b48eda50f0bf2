#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bin/settings/settings_update_state.hpp"
#include "app/bin/settings/tablet_geometry.hpp"
#include "app/config/config.hpp"
#include "app/records/control_command.hpp"
#include "app/records/pencil_shortcuts.hpp"
#include "app/records/published_update_state.hpp"
#include "app/records/request_time.hpp"
#include "app/settings/status_snapshot.hpp"
#include "injector/display_entry.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// A forget request written to the receiver and not yet answered: the receiver repeats the request's stamp in its
// status when it has dealt with it.
struct PendingForget {
  records::RequestTime request;
  std::chrono::steady_clock::time_point started;
};

// How long the receiver has to answer a forget request before the window says it did not.
inline constexpr std::chrono::seconds forget_confirmation_time{10};

// What the settings window's native side knows and shows. Only the UI thread touches it.
struct BackendState {
  config::Config config_view;  // the saved configuration with the display selection applied for this desktop
  config::Config saved_config; // as last read from or written to config.toml
  std::optional<settings::SettingsStatusSnapshot> status;
  std::optional<std::uint64_t> dismissed_issue; // the connection revision whose issue the user put away
  std::optional<PendingForget> pending_forget;
  std::vector<injector::DisplayEntry> displays;
  std::vector<std::string> preferred_languages;
  TabletGeometry tablet_geometry;
  records::Shortcuts pencil_shortcuts;
  std::optional<std::string> login_error;
  std::optional<records::PublishedUpdateState> published_update;
  SettingsUpdateState update_state;
  std::optional<int> download_progress;
  nlohmann::json system_settings = nlohmann::json::object();
  std::uint64_t pencil_revision = 0;
  bool pencil_load_failed = false; // saving the shortcuts is refused while set
  bool launch_at_sign_in = false;
  bool forget_notice = false;
};

// Everything the backend reaches outside itself. The program's own services read and write the real files; tests
// replace members.
struct BackendServices {
  const Clock* clock = &system_clock();
  std::function<config::Config()> load_config;
  // config.toml under the configuration lock: nothing without a data folder or a file.
  std::function<Result<std::optional<config::Config>>()> read_config_locked;
  // The Pencil shortcuts, written when missing or migrated.
  std::function<Result<records::Shortcuts>(std::string_view squeeze, std::string_view double_tap)> load_shortcuts;
  std::function<records::Shortcuts(std::string_view squeeze, std::string_view double_tap)> default_shortcuts;
  std::function<std::vector<injector::DisplayEntry>()> list_displays;
  // status.json when it can be read and is fresh.
  std::function<std::optional<settings::SettingsStatusSnapshot>()> read_fresh_status;
  std::function<Result<records::RequestTime>(records::ControlCommand)> write_command;
  std::function<Result<records::RequestTime>(records::ControlCommand)> write_command_and_notify;
  std::function<Result<void>(std::string_view link)> open_link;
  std::function<std::string()> support_link;
  std::function<bool()> in_app_updates_available;
  // The user's languages for the page, most preferred first; asked once at start-up.
  std::function<std::vector<std::string>()> preferred_languages;
  std::function<std::string_view()> forget_unconfirmed_text;
  // The diagnostics text for the user to copy or keep.
  std::function<Result<std::string>(const BackendState& state)> diagnostics_report;
  std::function<Result<void>(std::optional<std::uint64_t> owner, std::string_view text)> copy_to_clipboard;
  // The save dialog: the chosen path, or nothing when the user cancelled.
  std::function<Result<std::optional<std::filesystem::path>>(std::optional<std::uint64_t> owner)> choose_export_path;
  std::function<Result<void>(const std::filesystem::path& path, std::string_view bytes)> write_file;
  std::function<std::string(std::uint64_t connection_revision, std::string_view identifier)> device_token;
  std::function<void(std::string_view message)> warn;
  // The page's edits: config.toml's path (nothing without a home folder), the receiver's wake-up after a saved
  // setting, the shortcut store, and the launch-at-sign-in registration.
  std::function<std::optional<std::filesystem::path>()> config_path;
  std::function<void()> notify_receiver;
  std::function<Result<void>(const records::Shortcuts& shortcuts)> save_shortcuts;
  std::function<Result<bool>()> launch_at_sign_in_enabled;
  std::function<Result<void>(bool on)> set_launch_at_sign_in;
};

} // namespace tessaline::settings_app
