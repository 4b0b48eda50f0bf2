/*
 * Computes where a drag in the mapping editor puts a region and saves the result under the
 * configuration lock. compute_region_drag works on the payload alone: it validates it, moves or
 * resizes each axis on its own and fits the result into the unit square. save_region_drag loads
 * the record inside the lock, and apply_drag checks the drag against both the view and that
 * record. The file is written only when apply_drag returns true.
 */
#include "app/settings/region_drag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/config/config_lock.hpp"
#include "app/config/config_store.hpp"
#include "app/config/normalize.hpp"
#include "app/config/observation_merge.hpp"
#include "app/config/region.hpp"
#include "app/settings/display_edits.hpp"

namespace tessaline::settings {
namespace {

using config::Config;
using config::RectConfig;

constexpr double infinity = std::numeric_limits<double>::infinity();
// The nearest a dragged edge comes to the opposite one.
constexpr double minimum_extent = 0.1;

// Integers are accepted and widened to double; a missing member, another type or a non-finite
// number gives nothing.
std::optional<double> finite_number(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    return std::nullopt;
  double value = it->get<double>();
  if (!std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<RectConfig> start_rectangle(const nlohmann::json& payload) {
  auto start = payload.find("start");
  if (start == payload.end() || !start->is_object())
    return std::nullopt;
  auto x = finite_number(*start, "x");
  auto y = finite_number(*start, "y");
  auto width = finite_number(*start, "width");
  auto height = finite_number(*start, "height");
  if (!x || !y || !width || !height)
    return std::nullopt;
  RectConfig rect{*x, *y, *width, *height};
  // The last two comparisons reject a size that vanishes in rounding: with x 0.5 and width 1e-20,
  // x + width is 0.5 again.
  const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.x + rect.width <= 1 &&
                      rect.y + rect.height <= 1 && rect.x < rect.x + rect.width && rect.y < rect.y + rect.height;
  if (!inside)
    return std::nullopt;
  return rect;
}

} // namespace

Span move_span(double position, double size, double delta) {
  // The highest position at which the span still ends inside 1, kept below 1 even for a tiny size.
  // With size 0.25 the limit is 0.75, so position 0.6 moved by 0.5 stops at 0.75.
  double limit = std::min(1.0 - size, std::nextafter(1.0, 0.0));
  // The subtraction above can round up, which would put the end just past 1; one step down
  // corrects it.
  if (size + limit > 1 && limit != -infinity)
    limit = std::nextafter(limit, -infinity);
  double moved = std::max(0.0, std::min(position + delta, limit));
  // The size grows only if it is smaller than the gap to the next double, so that the end stays
  // distinct from the start.
  return {moved, std::max(size, std::nextafter(moved, infinity) - moved)};
}

Span resize_span(double position, double size, double delta, bool near_end_moves) {
  // Without this return a span already shorter than 0.1 would be widened by a drag that did not
  // move: position 0.2 and size 0.05 would come out with size 0.1.
  if (delta == 0)
    return {position, size};
  double far = position + size;
  double near = position;
  // The 0..1 bound is applied last and wins over the minimum extent. Position 0.2, size 0.5 and
  // delta 0.6 stop the near end at 0.6, 0.1 before the far end at 0.7; with a far end at 0.05 the
  // near end stops at 0 instead.
  if (near_end_moves)
    near = std::max(0.0, std::min(position + delta, far - minimum_extent));
  else
    far = std::min(1.0, std::max(far + delta, position + minimum_extent));
  double extent = far - near;
  // Adding the rounded difference back to `near` can land just above 1.
  if (near + extent > 1)
    extent = std::nextafter(extent, -infinity);
  return {near, extent};
}

RectConfig fit_rect_to_unit_square(double x, double y, double width, double height) {
  auto fit = [](double& position, double& size) {
    // A position that is not finite becomes 0, and a size that is not finite takes all the room
    // left. Position 0.75 with size 0.5 is cut to size 0.25.
    position = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    double room = std::max(1.0 - position, 0.0);
    size = std::isfinite(size) ? std::clamp(size, 0.0, room) : room;
    config::fit_axis(position, size);
  };
  fit(x, width);
  fit(y, height);
  return {x, y, width, height};
}

std::optional<RectConfig> compute_region_drag(const nlohmann::json& payload) {
  if (!payload.is_object())
    return std::nullopt;
  auto dx = finite_number(payload, "dx");
  auto dy = finite_number(payload, "dy");
  auto handle = payload.find("handle");
  if (!dx || !dy || handle == payload.end() || !handle->is_string())
    return std::nullopt;
  auto start = start_rectangle(payload);
  if (!start)
    return std::nullopt;
  const auto& name = handle->get_ref<const std::string&>();
  Span across;
  Span down;
  if (name == "move") {
    across = move_span(start->x, start->width, *dx);
    down = move_span(start->y, start->height, *dy);
  } else if (name == "topLeft" || name == "topRight" || name == "bottomLeft" || name == "bottomRight") {
    // The named corner moves and the opposite one stays. "topRight" moves the far end across and
    // the near end down.
    const bool left = name == "topLeft" || name == "bottomLeft";
    const bool top = name == "topLeft" || name == "topRight";
    across = resize_span(start->x, start->width, *dx, left);
    down = resize_span(start->y, start->height, *dy, top);
  } else {
    return std::nullopt;
  }
  return fit_rect_to_unit_square(across.position, down.position, across.size, down.size);
}

namespace {

// The drag's steps on the record loaded under the lock; false when nothing is to be saved.
bool apply_drag(Config& record, const Config& view, std::span<const injector::DisplayEntry> displays,
                std::optional<config::SurfaceSize> surface, const nlohmann::json& payload) {
  if (!payload.is_object())
    return false;
  auto named = payload.find("display");
  if (named == payload.end() || !named->is_string())
    return false;
  auto display = std::find_if(displays.begin(), displays.end(),
                              [&](const auto& entry) { return entry.key == named->get_ref<const std::string&>(); });
  if (display == displays.end())
    return false;
  // The rectangle was dragged on what the view showed but is stored in the record, so both must
  // resolve the display to the same profile.
  if (view.pencil_mapping != config::PencilMapping::Absolute || !selected_display_key(view, displays, *display) ||
      !same_key_in_both(view, record, *display, displays)) {
    return false;
  }
  auto dragged = compute_region_drag(payload);
  if (!dragged)
    return false;
  // Taken from the record, not the view, so the region that was not dragged keeps the value now in
  // the file.
  auto profile = config::profile_mapping_for_display(record, *display, displays, surface);
  auto region = payload.find("region");
  if (region == payload.end() || !region->is_string())
    return false;
  if (*region == "iPadRegion") {
    // An exact comparison: a drag that ends where the region already is causes no write.
    if (*dragged == profile.ipad_region)
      return false;
    profile.ipad_region = *dragged;
  } else if (*region == "displayRegion") {
    if (*dragged == profile.display_region)
      return false;
    profile.display_region = *dragged;
  } else {
    return false;
  }
  return store_custom_regions(record, displays, *display, profile.display_region, profile.ipad_region);
}

} // namespace

Result<Config> save_region_drag(const std::filesystem::path& path, const Config& view,
                                std::span<const injector::DisplayEntry> displays,
                                std::optional<config::SurfaceSize> surface, const nlohmann::json& payload) {
  // Load, edit and save share one hold of the lock, so no other holder can write in between and
  // lose its change.
  return config::run_under_lock(config::lock_config(), [&]() -> Result<Config> {
    auto section = config::open_observation_section(path);
    if (!section)
      return std::unexpected(section.error());
    // The load below works through the same section, so the present displays are recorded first.
    TRY_VOID(config::record_observations(*section, displays));
    auto loaded = config::load_with_observations(*section, path);
    if (!loaded)
      return std::unexpected(loaded.error());
    Config record = std::move(loaded->working);
    config::refresh_profiles(record, displays);
    if (apply_drag(record, view, displays, surface, payload)) {
      config::normalize_config(record);
      auto saved = config::save_config(path, record, *section);
      if (!saved)
        return std::unexpected(saved.error());
      // The caller gets what save_config returned, not the record handed to it.
      record = std::move(*saved);
    }
    // Runs on both paths, because the record carries these runtime fields whether or not it was
    // saved.
    record.pending_source_profile_edits.clear();
    return record;
  });
}

} // namespace tessaline::settings
