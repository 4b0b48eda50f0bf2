#pragma once

#include <optional>

#include "injector/finger_event.hpp"
#include "injector/injector_command.hpp"

namespace tessaline::injector {

// Two-finger scrolling: the scroll position's travel since the last event, in wheel units.
struct ScrollAccumulator {
  bool has_last = false;
  double last = 0.0;      // last scroll position
  double remainder = 0.0; // fraction of a wheel unit not yet sent
  bool active = false;    // a scroll is in progress
  // Set by the coordinator: the next begin takes no reference position.
  bool skip_reference = false;

  bool operator==(const ScrollAccumulator&) const = default;
};

// Wheel units for a scroll over the iPad's full height: ten notches of 120.
inline constexpr double WHEEL_UNITS_PER_HEIGHT = 1200.0;

// The Wheel command for one FingerScrollBegin, FingerScroll or FingerScrollEnd (scroll position in `event.y`,
// positions outside 0 to 1 never used), or none. Fractions of a unit carry over to the next event and are dropped
// when the scroll ends. With `discard` the event is swallowed: it keeps the scroll's bookkeeping but gives no
// input. `natural` keeps the finger's direction; otherwise the wheel turns the other way.
std::optional<InjectorCommand> scroll_step(ScrollAccumulator& scroll, const FingerEvent& event, bool discard,
                                           bool natural);

} // namespace tessaline::injector
