#pragma once

#include <cstdint>

namespace tessaline::injector {

// Pen pressure 0 to 1: the force clamped to [0, 1] raised to the pressure exponent; a NaN force gives 0.
float pen_pressure(float force, float gamma);

// The pressure field of a pen frame: clamp(p, 0, 1) in units of 1/1024 (NaN gives 0).
std::uint32_t pressure_units(float pressure);

struct PenTilt {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PenTilt&) const = default;
};

// Tilt in whole degrees from the Pencil's altitude and azimuth (radians): asin(cos z cos a) along x and
// asin(sin z cos a) along y, rounded half away from zero.
PenTilt pen_tilt(float altitude, float azimuth);

} // namespace tessaline::injector
