#pragma once

#include <cstdint>

#include "injector/sample_kind.hpp"

namespace tessaline::injector {

// What the finger machines read of one finger event: its type, its flags byte, the iPad's timestamp (milliseconds,
// wrapping at 32 bits) and its position in iPad units, already turned to the iPad's orientation by the caller. In
// scroll events the position is the scroll position (0 to 1) in y.
struct FingerEvent {
  SampleKind type = SampleKind::Move;
  std::uint8_t flags = 0;
  std::uint32_t timestamp = 0;
  double x = 0.0;
  double y = 0.0;
};

// The iPad recognises a tap itself and reports it as a HoverExit with exactly this flags byte.
inline constexpr std::uint8_t FINGER_TAP_FLAGS = 0x40;

inline bool is_finger_tap(const FingerEvent& event) {
  return event.type == SampleKind::HoverExit && event.flags == FINGER_TAP_FLAGS;
}

} // namespace tessaline::injector
