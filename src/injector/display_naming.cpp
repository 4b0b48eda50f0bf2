#include "injector/display_naming.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "injector/display_text.hpp"

namespace tessaline::injector {
namespace {

constexpr std::string_view kMonitorInterfaceGuid = "{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

constexpr std::array<std::string_view, 6> kGenericMonitorNames = {
    "generic monitor",
    "generic pnp monitor",
    "generic non-pnp monitor",
    "\u901a\u7528\u76d1\u89c6\u5668",                               // generic monitor
    "\u901a\u7528\u5373\u63d2\u5373\u7528\u76d1\u89c6\u5668",       // generic PnP monitor
    "\u901a\u7528\u975e\u5373\u63d2\u5373\u7528\u76d1\u89c6\u5668", // generic non-PnP monitor
};

bool list_order(const DisplayEntry& a, const DisplayEntry& b) {
  if (a.primary != b.primary)
    return a.primary;
  if (a.x != b.x)
    return a.x < b.x;
  if (a.y != b.y)
    return a.y < b.y;
  return a.key < b.key; // std::string compares bytes as unsigned char
}

void make_keys_unique(std::vector<DisplayEntry>& displays) {
  std::map<std::string, int> key_counts;
  for (const DisplayEntry& display : displays)
    ++key_counts[display.key];
  std::map<std::string, int> bases_formed;
  for (DisplayEntry& display : displays) {
    if (key_counts[display.key] < 2)
      continue;
    display.path_confirmed = false;
    display.alias_key.reset();
    std::string base = fmt::format("{}@{},{}", display.key, display.x, display.y);
    const int n = ++bases_formed[base];
    display.key = n == 1 ? std::move(base) : fmt::format("{}#{}", base, n);
  }
}

} // namespace

bool is_generic_monitor_name(std::string_view text) {
  const std::string folded = ascii_lower(trim_unicode_white_space(text));
  return folded.empty() || std::ranges::find(kGenericMonitorNames, folded) != kGenericMonitorNames.end();
}

bool is_monitor_interface_path(std::string_view device_id) {
  if (device_id.size() < 4 || !device_id.starts_with("\\\\?\\"))
    return false;
  const std::size_t last_hash = device_id.rfind('#');
  if (last_hash == std::string_view::npos)
    return false;
  return equals_ignoring_ascii_case(device_id.substr(last_hash + 1), kMonitorInterfaceGuid);
}

std::string adapter_display_key(std::string_view device_path, std::uint32_t target_id, std::string_view adapter_path) {
  return fmt::format("{}#target:{}#adapter:{}", device_path, target_id, ascii_lower(adapter_path));
}

std::string source_display_key(std::string_view device_path, std::uint32_t target_id, std::string_view gdi_name) {
  return fmt::format("{}#target:{}#source:{}", device_path, target_id, gdi_name);
}

std::vector<DisplayEntry> finish_display_list(std::vector<DisplayEntry> displays) {
  std::ranges::stable_sort(displays, list_order);
  make_keys_unique(displays);
  for (std::size_t i = 0; i < displays.size(); ++i) {
    DisplayEntry& display = displays[i];
    if (display.dpi_x == 0)
      display.dpi_x = 96;
    if (display.dpi_y == 0)
      display.dpi_y = display.dpi_x;
    display.name = std::string(trim_unicode_white_space(display.name));
    if (display.name.empty())
      display.name = fmt::format("Display {}", i + 1);
    if (display.primary)
      display.name += " (primary)";
  }
  return displays;
}

} // namespace tessaline::injector
