#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/coordinator_command.hpp"
#include "app/records/status_record.hpp"
#include "app/update/active_update_job.hpp"
#include "platform/tray_host.hpp"
#include "support/result.hpp"

namespace tessaline::tray {

// The hidden window that hears of display, settings, DPI, session and power changes, and of the settings
// window's control requests.
inline constexpr std::string_view listener_window_class = "TessalineDisplayChangeListener";

// Window message the settings window posts after it left a control request in the inbox.
inline constexpr std::uint64_t control_inbox_message = 0x8005;

// Menu entries, by the ids a click names.
inline constexpr std::string_view settings_entry = "settings";
inline constexpr std::string_view connect_entry = "connect";        // a connection without a chosen iPad
inline constexpr std::string_view device_entry_prefix = "connect:"; // followed by the device's id
inline constexpr std::string_view pencil_absolute_entry = "pencil-absolute";
inline constexpr std::string_view pencil_relative_entry = "pencil-relative";
inline constexpr std::string_view quit_entry = "quit";

// The loop ended because the user (or the session) quit.
struct EndedWithoutRelease {
  bool operator==(const EndedWithoutRelease&) const = default;
};
// An update hand-over asked this process to release the installation.
struct ReleaseRequest {
  update::ActiveUpdateJob job;
  bool operator==(const ReleaseRequest&) const = default;
};
using TrayOutcome = std::variant<EndedWithoutRelease, ReleaseRequest>;

// What the receiver's start-up hands to the tray.
struct TrayInputs {
  std::shared_ptr<records::SharedStatus> status;
  core::CommandSender commands;
  bool open_settings = false;
  std::optional<update::ActiveUpdateJob> update_job;
  std::optional<core::TrayBarrier> barrier;
  core::PowerSessionSender power_session;
};

// Opens the settings window with these arguments (none at first run, "--general" from the menu).
using SettingsOpener = std::function<Result<void>(const std::vector<std::string>& arguments)>;

// tessaline-settings beside this program, started on its own.
SettingsOpener settings_program_opener();

// The tray's view of the status record: the tooltip and the menu with the Pencil mode in force checked.
platform::TrayView tray_view(const records::StatusRecord& status);

// The tray's message loop on the calling thread: it keeps the menu and tooltip in step with the status record
// (once a second), carries menu clicks and the listener window's messages to the coordinator as commands, and
// ends on Quit or a termination request.
Result<TrayOutcome> run_tray(platform::TrayHost& host, TrayInputs inputs, const SettingsOpener& open_settings,
                             std::chrono::milliseconds timer = std::chrono::seconds(1));

// The same with the platform's tray icon and listener window.
Result<TrayOutcome> run_tray(TrayInputs inputs);

} // namespace tessaline::tray
