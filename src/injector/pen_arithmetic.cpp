/*
 * Converts raw Pencil samples to the numbers a pen frame carries: force to a pressure curve,
 * pressure to integer units, and two angles to tilts. The functions keep no state.
 */
#include "injector/pen_arithmetic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaline::injector {
namespace {

std::int32_t round_saturated(double value) {
  // A NaN would fail both limit comparisons below and reach the integer cast, which is undefined
  // for it.
  if (std::isnan(value))
    return 0;
  const double rounded = std::round(value); // halves away from zero
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

constexpr float kDegreesPerRadian = 57.29578F;

} // namespace

float pen_pressure(float force, float gamma) {
  if (std::isnan(force))
    return 0.0F;
  return std::pow(std::clamp(force, 0.0F, 1.0F), gamma);
}

std::uint32_t pressure_units(float pressure) {
  if (std::isnan(pressure))
    return 0;
  // The cast truncates: 0.5 gives 512, 0.9999 gives 1023, and 1.0 or more gives 1024.
  return static_cast<std::uint32_t>(std::clamp(pressure, 0.0F, 1.0F) * 1024.0F);
}

PenTilt pen_tilt(float altitude, float azimuth) {
  // Single precision throughout, as the samples arrive, so a tilt on a .5 boundary rounds the same everywhere.
  const float along_x = std::clamp(std::cos(azimuth) * std::cos(altitude), -1.0F, 1.0F);
  const float along_y = std::clamp(std::sin(azimuth) * std::cos(altitude), -1.0F, 1.0F);
  // An altitude of 60 degrees at azimuth 0 gives 0.5 along x, so the tilt is 30 and 0.
  return {round_saturated(std::asin(along_x) * kDegreesPerRadian),
          round_saturated(std::asin(along_y) * kDegreesPerRadian)};
}

} // namespace tessaline::injector
