/*
 * Turns one key and JSON value sent by the settings page into an edited configuration and, when
 * something changed, a saved one. with_page_setting picks a branch by key, and the helpers check
 * the value before they touch the copy, so an unusable value leaves it equal to the input.
 * save_page_setting relies on that equality to decide whether save_settings_edit runs. The
 * display-bound branches hand over to the display edit functions and need the caller's context.
 */
#include "app/settings/page_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/settings/config_edits.hpp"
#include "app/settings/display_edits.hpp"

namespace tessaline::settings {
namespace {

using config::Config;

// Page text on the left, stored text on the right. The match is exact, so "LeftShift" coming from
// the page is not found.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> draw_keys{{
    {"leftShift", "LeftShift"},
    {"rightShift", "RightShift"},
    {"leftControl", "LeftControl"},
    {"rightControl", "RightControl"},
    {"leftAlt", "LeftAlt"},
    {"rightAlt", "RightAlt"},
}};

constexpr std::array<std::pair<std::string_view, config::MappingMode>, 3> area_modes{{
    {"full", config::MappingMode::full},
    {"matchAspect", config::MappingMode::match_aspect},
    {"custom", config::MappingMode::custom},
}};

template <typename T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table, const nlohmann::json& value) {
  // get_ref throws for a JSON value of another type, so this check has to come first.
  if (!value.is_string())
    return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& [name, meaning] : table)
    if (name == text)
      return meaning;
  return std::nullopt;
}

// Nothing is converted: 1 or "true" leaves the field as it was.
void set_flag(bool& field, const nlohmann::json& value) {
  if (value.is_boolean())
    field = value.get<bool>();
}

// Unsigned, signed and fractional JSON numbers alike.
std::optional<double> number(const nlohmann::json& value) {
  if (!value.is_number())
    return std::nullopt;
  return value.get<double>();
}

// Speeds are held in 0.5..3.0, so 5 is stored as 3.0 and 0.1 as 0.5. The finite test comes before
// the clamp because std::clamp would let NaN through.
void set_pointer_speed(double& field, const nlohmann::json& value) {
  if (auto speed = number(value))
    field = std::isfinite(*speed) ? std::clamp(*speed, 0.5, 3.0) : 1.0;
}

// Searches by equality, not by address, since the context's display pointer need not point into
// the list.
std::optional<std::size_t> index_of(std::span<const injector::DisplayEntry> displays,
                                    const injector::DisplayEntry& display) {
  auto it = std::find(displays.begin(), displays.end(), display);
  if (it == displays.end())
    return std::nullopt;
  return static_cast<std::size_t>(it - displays.begin());
}

void set_orientation(Config& copy, const nlohmann::json& value, const PageSettingContext& context) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> orientations{{
      {"landscape", "Landscape"},
      {"portrait", "Portrait"},
  }};
  auto orientation = lookup(orientations, value);
  if (!orientation)
    return;
  // In relative mode the orientation is a plain field and needs no display; in absolute mode it is
  // set for a display, so without one the change is dropped.
  if (copy.pencil_mapping == config::PencilMapping::Relative) {
    copy.ipad_orientation = std::string(*orientation);
  } else if (context.display) {
    set_absolute_orientation(copy, context.displays, *context.display, *orientation, context.surface);
  }
}

} // namespace

Config with_page_setting(Config copy, std::string_view key, const nlohmann::json& value,
                         const PageSettingContext& context) {
  if (key == "pencilMappingMode") {
    constexpr std::array<std::pair<std::string_view, config::PencilMapping>, 2> mappings{{
        {"absolute", config::PencilMapping::Absolute},
        {"relative", config::PencilMapping::Relative},
    }};
    if (auto mapping = lookup(mappings, value))
      copy.pencil_mapping = *mapping;
  } else if (key == "tap") {
    set_flag(copy.finger_tap_enabled, value);
  } else if (key == "scroll") {
    set_flag(copy.finger_scroll_enabled, value);
  } else if (key == "naturalScroll") {
    set_flag(copy.finger_natural_scrolling, value);
  } else if (key == "clutch") {
    set_flag(copy.draw_clutch_enabled, value);
  } else if (key == "drawKey") {
    if (auto name = lookup(draw_keys, value))
      copy.draw_clutch_key = std::string(*name);
  } else if (key == "gamma") {
    // The clamp works on the double before it is narrowed, so 1e300 becomes 2.0 and never reaches
    // the float cast.
    if (auto gamma = number(value))
      copy.gamma = static_cast<float>(std::clamp(*gamma, 0.5, 2.0));
  } else if (key == "pencilSpeed") {
    set_pointer_speed(copy.pencil_relative_pointer_speed, value);
  } else if (key == "fingerSpeed") {
    set_pointer_speed(copy.finger_relative_pointer_speed, value);
  } else if (key == "automatic") {
    // Without in-app updates the key changes nothing, and so nothing is saved for it.
    if (context.in_app_updates_available)
      set_flag(copy.automatic_update_checks, value);
  } else if (key == "orientation") {
    set_orientation(copy, value, context);
  } else if (key == "display") {
    if (context.display)
      if (auto index = index_of(context.displays, *context.display))
        select_target_display(copy, context.displays, *index, context.surface);
  } else if (key == "areaMode") {
    if (auto mode = lookup(area_modes, value); mode && context.display)
      set_area_mode(copy, context.displays, *context.display, *mode, context.surface);
  }
  return copy;
}

Result<std::optional<Config>> save_page_setting(const Config& stored, const Config& view, std::string_view key,
                                                const nlohmann::json& value, const PageSettingContext& context) {
  // The edit starts from the view, which is what the user saw; `stored` only comes in at the
  // merge.
  Config copy = with_page_setting(view, key, value, context);
  if (copy == view)
    return std::optional<Config>{};
  auto saved = save_settings_edit(copy, stored, context.displays);
  if (!saved)
    return std::unexpected(saved.error());
  return std::optional<Config>(std::move(*saved));
}

} // namespace tessaline::settings
