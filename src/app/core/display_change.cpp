/*
 * Turns a new configuration or display list into a new mapping plus the input releases that must
 * go with it. The comparison helpers decide what counts as a change, and apply_display_change uses
 * them while updating the caller's display list, bounds and input state in place. It runs no
 * commands itself: they are returned with the mapping. The old state is read first, then replaced,
 * and the mapping is built last.
 */
#include "app/core/display_change.hpp"

#include "app/core/active_area_overlay.hpp"
#include "app/core/display_mapping.hpp"

namespace tessaline::core {
namespace {

bool same_rect(const config::RectConfig& a, const config::RectConfig& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool same_overlay(const protocol::ActiveArea& a, const protocol::ActiveArea& b) { return a == b; }

} // namespace

// Order counts: the same two displays listed the other way round are a change. Lists of different
// lengths compare unequal without reading past the shorter one.
bool same_display_list(std::span<const injector::DisplayEntry> a, std::span<const injector::DisplayEntry> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// A setting missing from this comparison can change without finger input being released.
bool same_mapping_settings(const config::Config& a, const config::Config& b) {
  return a.target_display_id == b.target_display_id && a.display_index == b.display_index &&
         same_rect(a.ipad_region, b.ipad_region) && same_rect(a.display_region, b.display_region) &&
         a.ipad_orientation == b.ipad_orientation && a.lock_aspect == b.lock_aspect &&
         a.mapping_mode == b.mapping_mode && a.pencil_mapping == b.pencil_mapping &&
         a.pencil_relative_pointer_speed == b.pencil_relative_pointer_speed &&
         a.finger_relative_pointer_speed == b.finger_relative_pointer_speed &&
         a.finger_tap_enabled == b.finger_tap_enabled && a.finger_scroll_enabled == b.finger_scroll_enabled &&
         a.finger_natural_scrolling == b.finger_natural_scrolling;
}

DisplayChange apply_display_change(const config::Config& old_config, config::Config& new_config,
                                   std::vector<injector::DisplayEntry>& displays,
                                   std::vector<injector::DisplayBounds>& bounds,
                                   std::vector<injector::DisplayEntry> new_displays, InputState& input,
                                   std::optional<config::SurfaceSize> surface) {
  DisplayChange change;
  // Both are resolved against the old list, so they must be read before it is overwritten below.
  const auto old_choice = choose_display_index(old_config, displays);
  const std::optional<std::string> old_key = target_display_key(old_config, displays);
  change.displays_changed = !same_display_list(displays, new_displays);
  if (change.displays_changed) {
    // Lifted while the old rectangles still say where the pen is.
    change.release = release_all_input(input, bounds);
    change.release.push_back(injector::release_pen_device_command());
    // Computed before the move on the next line empties new_displays.
    bounds = display_bounds(new_displays);
    displays = std::move(new_displays);
  }
  // May rewrite new_config for the new displays, so the settings are compared only afterwards.
  config::select_display_mapping(new_config, displays, surface);
  change.mapping_settings_changed = !same_mapping_settings(old_config, new_config);
  const auto new_key = target_display_key(new_config, displays);
  // Two absent keys compare equal, hence the separate test for no new key. The index catches a
  // display that keeps its key but moves, say from 0 to 1.
  if (old_key != new_key || !new_key || old_choice != choose_display_index(new_config, displays))
    change.profile_changed =
        !same_overlay(describe_active_area(old_config, true), describe_active_area(new_config, true));
  // Changed displays have already released everything; here the pen is left alone.
  if (!change.displays_changed && change.mapping_settings_changed) {
    auto released = release_finger_input(input, bounds);
    change.release.insert(change.release.end(), released.begin(), released.end());
  }
  // Relative to Relative keeps the running state; only a switch of mode starts or drops it.
  if (old_config.pencil_mapping != new_config.pencil_mapping) {
    if (new_config.pencil_mapping == config::PencilMapping::Relative)
      input.relative.emplace();
    else
      input.relative.reset();
  }
  auto choice = build_mapping(new_config, displays);
  log_mapping_choice(choice);
  change.mapping = choice.mapping;
  return change;
}

} // namespace tessaline::core
