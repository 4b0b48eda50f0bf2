/*
 * Lists the programs that own visible top-level windows, one entry per executable name. The window
 * enumeration gathers process ids, each id is resolved to a file name, and the names are sorted by
 * a lower-cased key so that duplicates stand side by side and can be dropped.
 */
#include "app/settings/running_apps.hpp"

#include <algorithm>

#include "platform/file_replace.hpp"
#include "platform/process_identity.hpp"

namespace tessaline::settings {

bool collect_window_process_ids(const platform::ListedWindow& window, std::uint32_t own_process_id,
                                std::vector<std::uint32_t>& process_ids) {
  // Returning true continues the enumeration, so a skipped window does not end it.
  if (!window.visible || window.owner != 0)
    return true;
  if (window.process_id == 0 || window.process_id == own_process_id)
    return true;
  // Ids stay in the order their windows came, which decides below which spelling of a name
  // survives.
  if (std::ranges::find(process_ids, window.process_id) == process_ids.end())
    process_ids.push_back(window.process_id);
  return true;
}

std::optional<records::ExecutableName> process_exe_name(std::uint32_t process_id) {
  auto process = platform::open_process(process_id);
  if (!process)
    return std::nullopt;
  auto info = platform::read_process_info(*process);
  if (!info)
    return std::nullopt;
  return records::executable_file_name(info->executable.string());
}

std::optional<RunningAppEntry> running_app_entry(std::string_view file_name) {
  auto parts = records::executable_file_name(file_name);
  if (!parts)
    return std::nullopt;
  // A separate copy, so only the key is lower-cased: "Blender.EXE" sorts as "blender.exe" while
  // the entry keeps its own spelling.
  std::string key = parts->file_name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return RunningAppEntry{std::move(key), RunningApp{std::move(parts->stem), std::move(parts->file_name)}};
}

std::vector<RunningApp> list_running_apps() {
  const auto own = static_cast<std::uint32_t>(platform::current_process_id());
  std::vector<std::uint32_t> process_ids;
  // A failed enumeration still leaves the processes found until then.
  (void)platform::enumerate_windows(
      [&](const platform::ListedWindow& window) { return collect_window_process_ids(window, own, process_ids); });

  std::vector<RunningAppEntry> entries;
  for (const auto id : process_ids) {
    const auto exe = process_exe_name(id);
    if (!exe)
      continue;
    if (auto entry = running_app_entry(exe->file_name))
      entries.push_back(std::move(*entry));
  }
  // The sort must be stable to keep window order among equal keys.
  std::ranges::stable_sort(entries, {}, &RunningAppEntry::key);

  std::vector<RunningApp> apps;
  // Takes the last entry of each run of equal keys: "Tool.exe" followed by "tool.exe" leaves
  // "tool.exe".
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i + 1 == entries.size() || entries[i + 1].key != entries[i].key)
      apps.push_back(std::move(entries[i].app));
  return apps;
}

} // namespace tessaline::settings
