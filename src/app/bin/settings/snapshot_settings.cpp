/*
 * Translates the stored configuration and the display list into the names and shapes the page
 * uses. Enumerations and stored key names become page names, with a fallback for values that match
 * none, and floating-point settings that are not finite become null. snapshot_settings names the
 * selected display by its key, the same value snapshot_displays writes as id, so the page can
 * match the two.
 */
#include <array>
#include <utility>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "app/settings/display_edits.hpp"
#include "app/settings/display_labels.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;

std::string_view area_mode_name(config::MappingMode mode) {
  switch (mode) {
  case config::MappingMode::full:
    return "full";
  case config::MappingMode::match_aspect:
    return "matchAspect";
  case config::MappingMode::custom:
    return "custom";
  }
  // Reached only by a value outside the three enumerators.
  return "custom";
}

// The stored key names and the page's; a key the page does not offer shows as the default.
std::string_view draw_key_name(std::string_view stored) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> names{{
      {"LeftShift", "leftShift"},
      {"RightShift", "rightShift"},
      {"LeftControl", "leftControl"},
      {"RightControl", "rightControl"},
      {"LeftAlt", "leftAlt"},
      {"RightAlt", "rightAlt"},
  }};
  // The comparison is exact, case included: "LeftAlt" gives leftAlt, but "leftalt" falls through
  // to the default.
  for (const auto& [key, page] : names) {
    if (key == stored)
      return page;
  }
  return "leftShift";
}

// Each member is checked by itself, so one bad coordinate becomes null and the other three keep
// their values.
json rect_of(const config::RectConfig& rect) {
  return json{{"x", finite_or_null(rect.x)},
              {"y", finite_or_null(rect.y)},
              {"width", finite_or_null(rect.width)},
              {"height", finite_or_null(rect.height)}};
}

// Goes through text to turn the insertion-ordered object into a plain one with sorted keys, so
// that equal shortcuts give equal output.
json plain(const nlohmann::ordered_json& ordered) { return json::parse(ordered.dump()); }

} // namespace

json snapshot_settings(const config::Config& view, std::span<const injector::DisplayEntry> displays,
                       std::optional<std::size_t> selected_index, const PencilSettingsView& pencil,
                       bool launch_at_sign_in) {
  json selected = nullptr;
  // An index beyond the list, such as 2 with two displays, leaves the selection null instead of
  // reading past the end.
  if (selected_index && *selected_index < displays.size())
    selected = displays[*selected_index].key;
  // Any mapping other than Absolute is shown as relative, and any orientation text other than
  // exactly "Portrait" as landscape. The area mode is the effective one worked out by
  // display_edits, not a field copied from the configuration.
  return json{
      {"pencilMappingMode", view.pencil_mapping == config::PencilMapping::Absolute ? "absolute" : "relative"},
      {"orientation", view.ipad_orientation == "Portrait" ? "portrait" : "landscape"},
      {"areaMode", area_mode_name(settings::effective_area_mode(view))},
      {"display", selected},
      {"iPadRegion", rect_of(view.ipad_region)},
      {"displayRegion", rect_of(view.display_region)},
      {"gamma", finite_or_null(view.gamma)},
      {"pencilSpeed", finite_or_null(view.pencil_relative_pointer_speed)},
      {"fingerSpeed", finite_or_null(view.finger_relative_pointer_speed)},
      {"drawKey", draw_key_name(view.draw_clutch_key)},
      {"pencilShortcuts", plain(records::serialize_shortcuts(pencil.shortcuts))},
      {"pencilRevision", pencil.revision},
      {"pencilLoadFailed", pencil.load_failed},
      {"tap", view.finger_tap_enabled},
      {"scroll", view.finger_scroll_enabled},
      {"clutch", view.draw_clutch_enabled},
      {"naturalScroll", view.finger_natural_scrolling},
      {"activation", false},
      {"login", launch_at_sign_in},
      {"automatic", view.automatic_update_checks},
  };
}

// Keeps the order of the span, and an empty one gives an empty array, not null. The chinese flag
// affects only the label.
json snapshot_displays(std::span<const injector::DisplayEntry> displays, bool chinese) {
  json entries = json::array();
  for (const auto& display : displays) {
    entries.push_back(json{{"id", display.key},
                           {"name", settings::display_label_for_page(display, chinese)},
                           {"x", display.x},
                           {"y", display.y},
                           {"width", display.width},
                           {"height", display.height},
                           {"dpiX", display.dpi_x},
                           {"dpiY", display.dpi_y},
                           {"builtIn", false},
                           {"primary", display.primary}});
  }
  return entries;
}

} // namespace tessaline::settings_app
