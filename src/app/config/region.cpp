#include "app/config/region.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/config/config_log.hpp"

namespace tessaline::config {
namespace {

constexpr double edge_tolerance = 1e-9;

bool is_valid(const RectConfig& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0 && r.x >= -edge_tolerance && r.y >= -edge_tolerance && r.x + r.width <= 1.0 + edge_tolerance &&
         r.y + r.height <= 1.0 + edge_tolerance;
}

} // namespace

void fit_axis(double& position, double& size) {
  position = std::clamp(position, 0.0, 1.0);
  double room = std::max(0.0, 1.0 - position);
  size = std::min(size, room);
  // Rounding of 1 - position can leave position + size one unit above 1.
  while (size > 0 && position + size > 1.0)
    size = std::nextafter(size, 0.0);
}

bool normalize_region(std::string_view label, RectConfig& rect) {
  if (!is_valid(rect)) {
    log_config_warning("[config] invalid " + std::string(label) + " mapping rectangle — using the full surface");
    rect = full_surface;
    return true;
  }
  RectConfig fitted = rect;
  fit_axis(fitted.x, fitted.width);
  fit_axis(fitted.y, fitted.height);
  if (fitted.width <= 0 || fitted.height <= 0 || fitted.x + fitted.width == fitted.x ||
      fitted.y + fitted.height == fitted.y) {
    log_config_warning("[config] empty " + std::string(label) + " mapping rectangle — using the full surface");
    rect = full_surface;
    return true;
  }
  rect = fitted;
  return false;
}

} // namespace tessaline::config
