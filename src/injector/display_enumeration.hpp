#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "injector/display_entry.hpp"
#include "platform/display_source.hpp"

namespace tessaline::injector {

// What the display configuration knows about the monitor behind one GDI source.
struct DisplayConfigEntry {
  std::string friendly_name;
  std::string device_path;
  std::string adapter_path; // may be empty
  std::uint32_t target_id = 0;

  bool operator==(const DisplayConfigEntry&) const = default;
};

// Keyed by the source's GDI device name (such as \\.\DISPLAY1).
using DisplayConfigMap = std::unordered_map<std::string, DisplayConfigEntry>;

// One entry per named source; of cloned outputs sharing a source the first stays, unless its friendly name is
// generic and a later one's is not. Paths whose source or target name could not be read are left out.
DisplayConfigMap build_display_config_map(std::span<const platform::RawDisplayPath> paths);

// One monitor's record before the list is finished (its name may still be empty); none for a monitor whose
// information could not be read or whose rectangle is empty.
std::optional<DisplayEntry> collect_monitor(const platform::RawMonitor& monitor, const DisplayConfigMap& config);

// The display list, in list order with unique keys and names. Never fails: missing information only leaves
// keys and names less specific, and a monitor that cannot be read is left out.
std::vector<DisplayEntry> list_displays(const platform::RawDisplaySnapshot& snapshot);

// As above from the desktop's current records; a source that cannot be read gives an empty list, as a desktop
// without monitors would.
std::vector<DisplayEntry> list_displays(platform::DisplaySource& source);

} // namespace tessaline::injector
