#pragma once

#include <cstdint>

namespace tessaline::injector {

// The absolute SendInput coordinate (0 to 65535 across the virtual screen) that lands on pixel `x` of an axis
// starting at `origin` and `extent` pixels long (extent at least 2): the centre of the pixel is aimed at, so
// Windows' own rounding cannot move the cursor onto a neighbour.
std::int32_t normalized_absolute(std::int32_t x, std::int32_t origin, std::int32_t extent);

// The mouse-button state the executor keeps: nothing held, the left button held by a drag, or a button-up that
// Windows did not accept and that must be sent again before anything else is injected.
enum class MouseButtonPhase : std::uint8_t { None, LeftHeld, ReleasePending };

struct MouseButtonState {
  MouseButtonPhase phase = MouseButtonPhase::None;
  std::uint32_t pending_up_flag = 0; // the MOUSEEVENTF_*UP flag still owed in ReleasePending
  bool operator==(const MouseButtonState&) const = default;
};

} // namespace tessaline::injector
