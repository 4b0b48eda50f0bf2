#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "app/config/config.hpp"
#include "app/core/coordinator_command.hpp"
#include "app/records/status_line.hpp"
#include "app/records/status_record.hpp"
#include "app/tray/settings_window.hpp"
#include "app/tray/update_steps.hpp"
#include "app/update/active_update_job.hpp"
#include "platform/tray_host.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::tray {

// The hidden window that hears of display, settings, DPI, session and power changes, and of the settings
// window's control requests.
inline constexpr std::string_view listener_window_class = "TessalineDisplayChangeListener";

// Window message the settings window posts after it left a control request in the inbox.
inline constexpr std::uint64_t control_inbox_message = 0x8005;

// The user chose Quit, or the thread's quit message arrived.
struct Quit {
  bool operator==(const Quit&) const = default;
};
// The coordinator took the update job for this process: main hands the installation over.
struct HandOver {
  update::ActiveUpdateJob job;
  bool operator==(const HandOver&) const = default;
};
using TrayOutcome = std::variant<Quit, HandOver>;

// What the receiver's start-up hands to the tray.
struct TrayInputs {
  std::shared_ptr<records::SharedStatus> status;
  core::CommandSender commands;
  bool open_settings = false;
  std::optional<update::ActiveUpdateJob> update_job; // the job of an update restart
  std::optional<core::TrayBarrier> barrier;          // only with `update_job`
  core::PowerSessionSender power_session;
};

// What the tray reaches beyond its icon and menu.
struct TrayServices {
  const Clock* clock = &system_clock();
  records::UiLanguage language = records::UiLanguage::English;
  std::uint32_t own_pid = 0;
  SettingsWindowServices settings;
  QuitEventOpener open_quit_event;
  // Stores the Pencil mapping in config.toml through the locked edit.
  std::function<Result<void>(config::PencilMapping)> save_pencil_mapping;
  // The window in front runs elevated while this process does not, so injected input may not reach it.
  std::function<bool()> elevated_foreground;
  UpdateSteps update;
  // The loop wakes at least this often to refresh from the status record.
  std::chrono::milliseconds timer = std::chrono::seconds(1);
};

// The platform's services; the update steps are left unavailable for the caller to fill in.
TrayServices platform_tray_services();

// The tray's message loop on the calling thread: it keeps the menu and the tooltip in step with the status record,
// carries the user's choices to the coordinator as commands, opens the settings window, offers a prepared update
// to the coordinator, and ends on Quit, on the quit message or with an update hand-over.
Result<TrayOutcome> run_tray(platform::TrayHost& host, TrayInputs inputs, const TrayServices& services);

// The same with the platform's tray icon and listener window.
Result<TrayOutcome> run_tray(TrayInputs inputs, const TrayServices& services);

} // namespace tessaline::tray
