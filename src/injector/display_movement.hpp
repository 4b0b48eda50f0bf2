#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "injector/display_geometry.hpp"

namespace tessaline::injector {

// Where a pointer ends that moves along the straight segment from start to target over the desktop (the union of
// the display rectangles): it crosses into a display that continues beyond an edge, slides along an edge where
// nothing continues, and otherwise stops clamped inside the display it is in. None for a non-finite coordinate or
// without a usable display.
std::optional<PointerPlacement> move_through_displays(DesktopPoint start, DesktopPoint target,
                                                      std::span<const DisplayBounds> displays);

// The same walk with its course: the displays passed through (indices into the list) and the walk's steps.
struct DisplayWalk {
  std::optional<PointerPlacement> placement;
  std::vector<std::size_t> path;
  std::size_t steps = 0;
};
DisplayWalk walk_through_displays(DesktopPoint start, DesktopPoint target, std::span<const DisplayBounds> displays);

} // namespace tessaline::injector
