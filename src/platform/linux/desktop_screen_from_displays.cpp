#include "platform/linux/desktop_screen_from_displays.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tessaline::platform {

std::optional<DesktopRect> virtual_screen_of(const RawDisplaySnapshot& displays) {
  std::optional<std::int64_t> left, top, right, bottom;
  for (const auto& monitor : displays.monitors) {
    if (!monitor.info || monitor.info->right <= monitor.info->left || monitor.info->bottom <= monitor.info->top) {
      continue;
    }
    left = std::min<std::int64_t>(left.value_or(monitor.info->left), monitor.info->left);
    top = std::min<std::int64_t>(top.value_or(monitor.info->top), monitor.info->top);
    right = std::max<std::int64_t>(right.value_or(monitor.info->right), monitor.info->right);
    bottom = std::max<std::int64_t>(bottom.value_or(monitor.info->bottom), monitor.info->bottom);
  }
  if (!left)
    return std::nullopt;
  constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
  return DesktopRect{static_cast<std::int32_t>(*left), static_cast<std::int32_t>(*top),
                     static_cast<std::int32_t>(std::min(*right - *left, max)),
                     static_cast<std::int32_t>(std::min(*bottom - *top, max))};
}

} // namespace tessaline::platform
