#include "app/core/coordinator_state.hpp"

#include <spdlog/spdlog.h>

#include "app/core/active_area_overlay.hpp"
#include "app/core/display_change.hpp"
#include "app/core/display_mapping.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/pen_settings_from_config.hpp"
#include "injector/display_enumeration.hpp"
#include "platform/computer_name.hpp"

namespace tessaline::core {
namespace {

std::string_view mode_name(config::PencilMapping mode) {
  return mode == config::PencilMapping::Absolute ? "Absolute" : "Relative";
}

} // namespace

void Coordinator::set_pencil_mode(config::PencilMapping mode) {
  if (auto status = records::lock_status(*inputs_.status))
    (*status)->pencil_mapping = mode;
  if (mode == config_.pencil_mapping)
    return;
  clear_relative_pointer(input_);
  run(release_finger_input(input_, mapping_.bounds));
  auto copy = config_;
  const bool refit = link_choice_.current && link_choice_.device_names.contains(*link_choice_.current);
  if (set_pencil_mapping(copy, mode, mapping_.displays, refit, mapping_.surface)) {
    auto choice = build_mapping(copy, mapping_.displays);
    log_mapping_choice(choice);
    mapping_.mapping = choice.mapping;
    save_matched_region(*services_.config_files, matched_region(copy, mapping_.displays), mapping_.displays);
  }
  const bool area_changed = describe_active_area(copy, true) != describe_active_area(config_, true);
  if (mode == config::PencilMapping::Relative)
    input_.relative.emplace();
  else
    input_.relative.reset();
  config_ = std::move(copy);
  if (area_changed)
    publish_active_area();
  spdlog::info("[tray] switched Pencil mode → {}", mode_name(mode));
}

void Coordinator::apply_new_displays(std::vector<injector::DisplayEntry> list, bool announced) {
  auto next = config_;
  auto change = apply_display_change(config_, next, mapping_.displays, mapping_.bounds, std::move(list), input_,
                                     mapping_.surface);
  run(change.release);
  mapping_.mapping = change.mapping;
  config_ = std::move(next);
  if (change.displays_changed) {
    clear_relative_pointer(input_);
    save_matched_region(*services_.config_files, matched_region(config_, mapping_.displays), mapping_.displays);
  }
  if (announced)
    spdlog::info("[display] immediate display/DPI change applied; input mapping rebuilt");
  else if (change.displays_changed)
    spdlog::info("[display] topology changed; input mapping rebuilt");
  if (change.mapping_settings_changed || change.profile_changed)
    publish_active_area();
}

void Coordinator::display_changed_now() {
  apply_new_displays(injector::list_displays(*services_.display_source), true);
}

void Coordinator::apply_config(config::Config next) {
  const auto old = config_;
  auto displays = mapping_.displays;
  auto change = apply_display_change(old, next, mapping_.displays, mapping_.bounds, std::move(displays), input_,
                                     mapping_.surface);
  run(change.release);
  mapping_.mapping = change.mapping;
  if (next.ipad_orientation != old.ipad_orientation)
    input_.orientation = parse_ipad_orientation(next.ipad_orientation);
  mapping_.pen_settings = pen_settings_from_config(next);
  const bool clutch_changed =
      next.draw_clutch_key != old.draw_clutch_key || next.draw_clutch_enabled != old.draw_clutch_enabled;
  // The tray's Pencil mode items show the status record's mode; a mode the settings window saved reaches them
  // only through here.
  if (next.pencil_mapping != old.pencil_mapping)
    if (auto status = records::lock_status(*inputs_.status))
      (*status)->pencil_mapping = next.pencil_mapping;
  config_ = std::move(next);
  if (clutch_changed)
    apply_clutch_enabled();
  spdlog::info("[config] applied settings without restart");
  if (change.mapping_settings_changed || change.profile_changed)
    publish_active_area();
}

// A Hello's surface decides the iPad region of a display matched to its aspect. For a surface the mapping was not
// built with, the mapping is rebuilt, the iPad learns its new active area and the display's profile keeps the new
// region.
void Coordinator::apply_surface(config::SurfaceSize surface) {
  if (auto record = records::lock_status(*inputs_.status))
    (*record)->surface_size = records::StatusSurfaceSize{surface.width, surface.height};
  if (mapping_.surface && mapping_.surface->width == surface.width && mapping_.surface->height == surface.height)
    return;
  mapping_.surface = surface;
  auto next = config_;
  auto displays = mapping_.displays;
  auto change =
      apply_display_change(config_, next, mapping_.displays, mapping_.bounds, std::move(displays), input_, surface);
  run(change.release);
  mapping_.mapping = change.mapping;
  const auto& before = config_.ipad_region;
  const auto& after = next.ipad_region;
  const bool region_changed =
      !(before.x == after.x && before.y == after.y && before.width == after.width && before.height == after.height);
  config_ = std::move(next);
  if (region_changed)
    save_matched_region(*services_.config_files, matched_region(config_, mapping_.displays), mapping_.displays);
  if (change.mapping_settings_changed || change.profile_changed)
    publish_active_area();
}

// The overlay goes to the current link only.
void Coordinator::publish_active_area() {
  if (!link_choice_.current)
    return;
  const auto computer_name = platform::computer_name_variable();
  publish_active_area_for(*link_choice_.current, *links_.usb, *links_.bluetooth->transport, links_.wifi.get(), config_,
                          computer_name ? std::optional<std::string_view>(*computer_name) : std::nullopt);
}

} // namespace tessaline::core
