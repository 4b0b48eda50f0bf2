#pragma once

#include <cstdint>

namespace tessaline::injector {

// What one sample from the iPad reports, as the pen and finger planners tell samples apart. The links read their
// own event type off the wire; the coordinator turns it into this before a planner sees the sample. Pencil and
// finger kinds share one order so that every kind from PencilBarrelRoll on is one the pen planner leaves alone.
enum class SampleKind : std::uint8_t {
  Move,
  TipDown,
  TipUp,
  PencilButton,
  HoverEnter,
  HoverExit,
  Cancel,
  PencilDoubleTap,
  PencilBarrelRoll,
  FingerScrollBegin,
  FingerScroll,
  FingerScrollEnd,
};

} // namespace tessaline::injector
