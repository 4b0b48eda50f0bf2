#include "injector/display_enumeration.hpp"

#include <algorithm>
#include <limits>

#include "injector/display_naming.hpp"
#include "injector/display_text.hpp"

namespace tessaline::injector {
namespace {

// Windows reports a monitor's devices one index at a time; more than this many is not a real monitor.
constexpr std::size_t kMaxMonitorDevices = 16;

struct ActiveDevice {
  std::string device_id;
  bool is_interface_path = false;
};

// The key and name the monitor devices give, and the active device they rest on.
struct DeviceNaming {
  std::optional<ActiveDevice> active;
  std::string name;
};

DeviceNaming name_from_devices(const std::vector<platform::RawDisplayDevice>& devices) {
  DeviceNaming naming;
  std::string fallback_name;
  const std::size_t count = std::min(devices.size(), kMaxMonitorDevices);
  for (std::size_t i = 0; i < count; ++i) {
    const platform::RawDisplayDevice& device = devices[i];
    std::string device_string = wide_to_trimmed_string(device.device_string, kDeviceTextUnits);
    if ((device.state_flags & platform::kDisplayDeviceActive) == 0) {
      if (fallback_name.empty() && !is_generic_monitor_name(device_string))
        fallback_name = std::move(device_string);
      continue;
    }
    ActiveDevice active{wide_to_trimmed_string(device.device_id, kDeviceTextUnits)};
    active.is_interface_path = is_monitor_interface_path(active.device_id);
    naming.active = std::move(active);
    naming.name = is_generic_monitor_name(device_string) ? std::move(fallback_name) : std::move(device_string);
    return naming;
  }
  naming.name = std::move(fallback_name);
  return naming;
}

// Replaces the key (and alias) by the display-configuration forms where the configuration knows the monitor.
void apply_display_config(DisplayEntry& display, const std::string& gdi_name, const DeviceNaming& naming,
                          const DisplayConfigEntry& entry) {
  if (!is_generic_monitor_name(entry.friendly_name))
    display.name = entry.friendly_name;
  const bool interface_path = naming.active && naming.active->is_interface_path;
  // Without a device path the configuration cannot name the monitor better than its interface path does.
  if (entry.device_path.empty() && interface_path)
    return;
  const bool confirmed = interface_path && equals_ignoring_ascii_case(naming.active->device_id, entry.device_path);
  display.path_confirmed = confirmed;
  if (entry.adapter_path.empty()) {
    display.key = source_display_key(entry.device_path, entry.target_id, gdi_name);
    return;
  }
  display.key = adapter_display_key(entry.device_path, entry.target_id, entry.adapter_path);
  if (confirmed)
    display.alias_key = source_display_key(entry.device_path, entry.target_id, gdi_name);
}

} // namespace

DisplayConfigMap build_display_config_map(std::span<const platform::RawDisplayPath> paths) {
  DisplayConfigMap map;
  for (const platform::RawDisplayPath& path : paths) {
    if (!path.source_name || !path.target_name)
      continue;
    std::string gdi_name = wide_to_trimmed_string(*path.source_name, kGdiDeviceNameUnits);
    if (gdi_name.empty())
      continue;
    DisplayConfigEntry entry{wide_to_trimmed_string(path.target_name->friendly_name, kFriendlyNameUnits),
                             wide_to_trimmed_string(path.target_name->device_path, kDeviceTextUnits),
                             wide_to_trimmed_string(path.adapter_path.value_or(u""), kDeviceTextUnits), path.target_id};
    const auto [existing, inserted] = map.try_emplace(std::move(gdi_name), entry);
    // Cloned outputs share a source: a specific monitor name beats a generic one, otherwise the first stays.
    if (!inserted && is_generic_monitor_name(existing->second.friendly_name) &&
        !is_generic_monitor_name(entry.friendly_name)) {
      existing->second = std::move(entry);
    }
  }
  return map;
}

std::optional<DisplayEntry> collect_monitor(const platform::RawMonitor& monitor, const DisplayConfigMap& config) {
  if (!monitor.info)
    return std::nullopt;
  const platform::RawMonitorInfo& info = *monitor.info;
  // In 64 bits: a rectangle spanning more than the 32-bit range is as unusable as an empty one.
  const std::int64_t width = std::int64_t{info.right} - info.left;
  const std::int64_t height = std::int64_t{info.bottom} - info.top;
  constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    return std::nullopt;

  DisplayEntry display;
  display.x = info.left;
  display.y = info.top;
  display.width = static_cast<std::int32_t>(width);
  display.height = static_cast<std::int32_t>(height);
  display.primary = (info.flags & platform::kMonitorInfoPrimary) != 0;
  const std::string gdi_name = wide_to_trimmed_string(info.device, kGdiDeviceNameUnits);

  DeviceNaming naming = name_from_devices(monitor.devices);
  display.key =
      naming.active && naming.active->is_interface_path ? "gdi-monitor:" + naming.active->device_id : gdi_name;
  display.name = naming.name;
  if (const auto entry = config.find(gdi_name); entry != config.end()) {
    apply_display_config(display, gdi_name, naming, entry->second);
  }

  if (monitor.dpi && monitor.dpi->x != 0 && monitor.dpi->y != 0) {
    display.dpi_x = monitor.dpi->x;
    display.dpi_y = monitor.dpi->y;
  } else {
    display.dpi_x = 96;
    display.dpi_y = 96;
  }
  return display;
}

std::vector<DisplayEntry> list_displays(const platform::RawDisplaySnapshot& snapshot) {
  const DisplayConfigMap config =
      snapshot.display_config ? build_display_config_map(*snapshot.display_config) : DisplayConfigMap{};
  std::vector<DisplayEntry> displays;
  for (const platform::RawMonitor& monitor : snapshot.monitors) {
    if (auto display = collect_monitor(monitor, config))
      displays.push_back(std::move(*display));
  }
  return finish_display_list(std::move(displays));
}

std::vector<DisplayEntry> list_displays(platform::DisplaySource& source) {
  const auto snapshot = source.read_displays();
  if (!snapshot)
    return {};
  return list_displays(*snapshot);
}

} // namespace tessaline::injector
