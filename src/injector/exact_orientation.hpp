#pragma once

#include "injector/display_geometry.hpp"

namespace tessaline::injector {

// Sign of the cross product (b - a) x (p - a) of finite points, computed without any rounding: 1 when p lies to
// the left of the directed line from a to b (with y growing upwards), -1 to the right, 0 on the line. Rounded
// floating-point arithmetic can flip the answer for points close to the line; this never does.
int orientation_sign(DesktopPoint a, DesktopPoint b, DesktopPoint p);

} // namespace tessaline::injector
