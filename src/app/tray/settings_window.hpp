#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/named_event.hpp"
#include "support/result.hpp"

namespace tessaline::tray {

// The panes a menu item may ask the settings window for.
inline constexpr std::string_view general_pane = "--general";
inline constexpr std::string_view about_pane = "--about";
inline constexpr std::string_view check_updates_pane = "--check-updates";

// The event a running settings window watches: signalled, it closes.
inline constexpr std::string_view settings_quit_event_name = "Local\\Brantmoor.Tessaline.SettingsQuit.v1";

// The settings program beside this one.
inline constexpr std::string_view settings_program_name = "tessaline-settings";

// How the tray reaches the settings program.
struct SettingsWindowServices {
  // Brings a running settings window forward (no pane); false when none runs.
  std::function<bool()> focus_running;
  // The folder of this program, or none when it can't be found.
  std::function<std::optional<std::filesystem::path>()> own_folder;
  // Starts a program without waiting for it.
  std::function<Result<void>(const std::filesystem::path&, const std::vector<std::string>&)> launch;
};

// The platform's: the settings window found by its class, this executable's folder, a detached process.
SettingsWindowServices platform_settings_window();

// Without a pane a running window is brought forward instead of starting another; with one a new process always
// starts, and the settings program hands the pane on to its running window. A failure is logged.
void open_settings_window(const SettingsWindowServices& services, std::optional<std::string_view> pane);

// Opens the quit event and clears a signal an earlier run left; none (with a warning) when either fails.
using QuitEventOpener = std::function<Result<std::unique_ptr<platform::NamedEvent>>()>;
std::unique_ptr<platform::NamedEvent> open_settings_quit_event(const QuitEventOpener& open);

// Asks a running settings window to close; a failure is logged.
void signal_settings_quit(platform::NamedEvent* event);

} // namespace tessaline::tray
