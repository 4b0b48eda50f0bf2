#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/executable_name.hpp"
#include "platform/window_list.hpp"

namespace tessaline::settings {

// An application the Pencil shortcut editor can bind to: the executable's file name as the system reports it.
struct RunningApp {
  std::string name; // "blender"
  std::string exe;  // "blender.exe"
  bool operator==(const RunningApp&) const = default;
};

// The enumeration callback: appends the window's process when the window is visible, has no owner and belongs to
// another process than `own_process_id`, once per process. Always goes on.
bool collect_window_process_ids(const platform::ListedWindow& window, std::uint32_t own_process_id,
                                std::vector<std::uint32_t>& process_ids);

// The file stem and name of a process's executable when its extension is "exe" in any case; nothing when the
// process cannot be opened, has ended, or runs another kind of program.
std::optional<records::ExecutableName> process_exe_name(std::uint32_t process_id);

struct RunningAppEntry {
  std::string key; // `exe` with ASCII letters lower-cased
  RunningApp app;
};
std::optional<RunningAppEntry> running_app_entry(std::string_view file_name);

// One entry per executable owning a visible top-level window of another process, ordered by the lower-cased
// file name; of file names equal but for ASCII case, the one whose window came last.
std::vector<RunningApp> list_running_apps();

} // namespace tessaline::settings
