#include <atomic>
#include <cstdlib>
#include <string_view>

#include "platform/cursor_control.hpp"
#include "platform/display_source.hpp"
#include "platform/linux/window_host_theme.hpp"
#include "platform/top_level_window.hpp"

namespace tessaline::platform {
namespace {

// -1: not set by the host yet, 0: dark, 1: light.
std::atomic<int> host_theme{-1};

} // namespace

namespace linux_os {
void set_window_host_theme(bool dark) { host_theme = dark ? 0 : 1; }
} // namespace linux_os

std::optional<std::uint32_t> apps_use_light_theme() {
  if (const int set = host_theme.load(); set >= 0)
    return static_cast<std::uint32_t>(set);
  const char* theme = std::getenv("TESSALINE_THEME");
  return theme != nullptr && std::string_view(theme) == "dark" ? 0u : 1u;
}

std::vector<MonitorArea> monitor_areas() {
  std::vector<MonitorArea> areas;
  if (auto snapshot = make_display_source()->read_displays()) {
    for (const auto& monitor : snapshot->monitors) {
      if (!monitor.info || monitor.info->right <= monitor.info->left || monitor.info->bottom <= monitor.info->top)
        continue;
      MonitorArea area;
      area.rect = {monitor.info->left, monitor.info->top, monitor.info->right, monitor.info->bottom};
      // The stand-in desktop has no task bar: the work area is the whole monitor.
      area.work = area.rect;
      if (monitor.dpi) {
        area.dpi_x = monitor.dpi->x;
        area.dpi_y = monitor.dpi->y;
      }
      area.primary = (monitor.info->flags & kMonitorInfoPrimary) != 0;
      areas.push_back(area);
    }
  }
  // A desktop always has a monitor to open a window on.
  if (areas.empty())
    areas.push_back(MonitorArea{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, 96, true});
  return areas;
}

std::optional<WindowPoint> cursor_position() {
  auto position = make_cursor_control()->position();
  if (!position)
    return std::nullopt;
  return WindowPoint{position->x, position->y};
}

} // namespace tessaline::platform
