#include "app/settings/display_labels.hpp"

#include <algorithm>
#include <string_view>

namespace tessaline::settings {
namespace {

constexpr std::string_view primary_mark = " (primary)";
constexpr std::string_view generic_prefix = "Display ";

std::string without_primary_mark(std::string_view name) {
  std::string out;
  for (auto at = name.find(primary_mark); at != std::string_view::npos; at = name.find(primary_mark)) {
    out.append(name.substr(0, at));
    name.remove_prefix(at + primary_mark.size());
  }
  out.append(name);
  return out;
}

} // namespace

std::string display_label_for_page(const injector::DisplayEntry& display, bool chinese) {
  std::string label = without_primary_mark(display.name);
  const std::string_view text = label;
  if (chinese && text.size() > generic_prefix.size() && text.starts_with(generic_prefix)) {
    const auto digits = text.substr(generic_prefix.size());
    if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return "显示器 " + std::string(digits);
  }
  return label;
}

} // namespace tessaline::settings
