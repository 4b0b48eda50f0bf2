#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "transport/protocol/pen_event.hpp"

namespace tessaline::protocol {

// One per event stream, before mapping and injection: drops events that arrive out of order or
// are not for the pointer, rejects a hover jump right after the tip went down, rotates a turned
// iPad's coordinates, and holds back each Move so only the newest position goes out ahead of the
// next event of another type.
struct PenEventFilter {
  using Position = std::pair<float, float>;

  std::optional<double> distance;         // of the latest position from the tip-down point
  std::optional<std::uint32_t> last_tick; // of the latest accepted event
  std::optional<std::uint32_t> anchor_tick;
  std::optional<Position> last_position; // of the event that moved the anchor
  std::optional<Position> down_position; // of the latest TipDown
  std::optional<PenEvent> pending_move;
  bool rotate = false;

  // Zero, one or two events: a held-back Move comes out first, ahead of the event that follows it.
  std::vector<PenEvent> filter(PenEvent event);
};

} // namespace tessaline::protocol
