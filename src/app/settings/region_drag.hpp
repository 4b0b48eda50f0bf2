#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "app/config/config.hpp"
#include "app/config/display_profiles.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

// One axis of a region: where it starts and how long it is, in fractions of the surface.
struct Span {
  double position = 0;
  double size = 0;
  bool operator==(const Span&) const = default;
};

// Moves the span by `delta` without leaving 0..1; its size stays.
Span move_span(double position, double size, double delta);
// Moves one end of the span by `delta` (the near end, at `position`, or the far one); the moving end stays inside
// 0..1 and at least 0.1 from the other end.
Span resize_span(double position, double size, double delta, bool near_end_moves);
// Each axis clamped into the unit square, the size stepped down until position + size <= 1 exactly.
config::RectConfig fit_rect_to_unit_square(double x, double y, double width, double height);

// The rectangle a "crop" payload drags its start rectangle to ("dx", "dy", "handle", "start"); nothing for a
// payload or a start rectangle it cannot use.
std::optional<config::RectConfig> compute_region_drag(const nlohmann::json& payload);

// Applies a drag of the mapping editor to config.toml as it is under the configuration lock, so a change the
// receiver made since the view was built survives. The drag must be on the view's selected display, with the same
// profile key under the view and the file; it makes that display's profile custom. Returns the record as saved, or
// (for a drag that cannot apply or changes nothing) as loaded, never with runtime source fields; errors are the
// lock's, the section's, the loader's and the save's.
Result<config::Config> save_region_drag(const std::filesystem::path& path, const config::Config& view,
                                        std::span<const injector::DisplayEntry> displays,
                                        std::optional<config::SurfaceSize> surface, const nlohmann::json& payload);

} // namespace tessaline::settings
