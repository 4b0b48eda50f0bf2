#pragma once

#include <string_view>

#include "app/config/config.hpp"

namespace tessaline::config {

// Repairs a mapping rectangle in place so it is finite, not empty and inside the unit square.
// `label` is "iPad" or "display" and names the rectangle in the warning. Returns true when the
// rectangle was invalid or empty and became the full surface.
bool normalize_region(std::string_view label, RectConfig& rect);

// Fits one axis of a rectangle into [0, 1]: the position is clamped, the size cut to the room left
// and then stepped down one unit in the last place at a time until position + size <= 1.
void fit_axis(double& position, double& size);

} // namespace tessaline::config
