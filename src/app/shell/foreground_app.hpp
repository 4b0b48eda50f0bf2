#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foreground_window.hpp"

namespace tessaline::shell {

inline constexpr std::string_view settings_window_class = "Brantmoor.Tessaline.Settings";
inline constexpr std::string_view recording_shortcut_property = "Brantmoor.Tessaline.RecordingShortcut";
inline constexpr std::uint32_t show_pane_message = 0x8003;

// The application in front: its executable's file name as the system reports it (empty when unknown) and its
// window, which a caller compares afterwards to see that nothing changed meanwhile.
struct ForegroundApp {
  std::string exe;
  std::uint64_t window = 0;
  bool operator==(const ForegroundApp&) const = default;
};

struct ExecutableName {
  std::string stem;      // "NOTEPAD"
  std::string file_name; // "NOTEPAD.EXE"
  bool operator==(const ExecutableName&) const = default;
};

// The final component of `path` when its extension is "exe" in any ASCII case; letter case kept.
std::optional<ExecutableName> executable_file_name(std::string_view path);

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

// Hands `pane` to a running settings window; false when none runs.
bool focus_settings_window(std::uintptr_t pane);

} // namespace tessaline::shell
