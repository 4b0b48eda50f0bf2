#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/executable_name.hpp"
#include "app/records/settings_window_link.hpp"
#include "platform/foreground_window.hpp"

namespace tessaline::shell {

inline constexpr std::string_view settings_window_class = records::settings_window_class;
inline constexpr std::string_view recording_shortcut_property = "Brantmoor.Tessaline.RecordingShortcut";
inline constexpr std::uint32_t show_pane_message = records::settings_show_pane_message;

// The application in front: its executable's file name as the system reports it (empty when unknown) and its
// window, which a caller compares afterwards to see that nothing changed meanwhile.
struct ForegroundApp {
  std::string exe;
  std::uint64_t window = 0;
  bool operator==(const ForegroundApp&) const = default;
};

using records::executable_file_name;
using records::ExecutableName;

// Nothing when no process is in front, when it is this process, or when it is the settings window.
std::optional<ForegroundApp> foreground_app(const std::optional<platform::ForegroundWindow>& window,
                                            std::uint32_t own_process_id);
std::optional<ForegroundApp> foreground_app();

// The settings window in front while it records a key chord.
bool settings_recording_shortcut(const std::optional<platform::ForegroundWindow>& window);

struct ElevationWatch {
  std::uint32_t last_pid = 0;
  bool last_result = false;
};

// True when the foreground process is elevated and this one (`self`) surely is not; answers from the watch while
// the same process stays in front, so the warning is logged once per change to an elevated process.
bool check_elevated_foreground(ElevationWatch& watch, const std::optional<platform::ForegroundWindow>& window,
                               platform::Elevation self);

} // namespace tessaline::shell
