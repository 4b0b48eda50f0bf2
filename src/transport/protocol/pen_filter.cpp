/*
 * Passes one stream of pen events through ordering, hover-jump rejection, rotation and Move
 * coalescing, in that order. The state left by each accepted event decides the fate of the next,
 * so one filter must see the events of a single stream in arrival order.
 */
#include "transport/protocol/pen_filter.hpp"

#include <cmath>
#include <numbers>

namespace tessaline::protocol {

namespace {

constexpr std::uint8_t hover_flag = 1u << 3;
constexpr std::uint8_t not_for_pointer_flags = (1u << 4) | (1u << 5);
constexpr std::uint8_t pencil_flag = 1u << 1;
constexpr std::uint32_t hover_jump_window_ticks = 299;
constexpr double hover_jump_ratio = 0.6;

double distance_between(PenEventFilter::Position a, PenEventFilter::Position b) {
  return std::hypot(static_cast<double>(a.first) - b.first, static_cast<double>(a.second) - b.second);
}

bool is_hover_sample(const PenEvent& event) {
  return event.event_type == EventType::HoverEnter ||
         (event.event_type == EventType::Move && (event.flags & hover_flag) != 0);
}

} // namespace

std::vector<PenEvent> PenEventFilter::filter(PenEvent event) {
  if (event.event_type == EventType::Move && (event.flags & not_for_pointer_flags) != 0)
    return {};

  // The sender's counter wraps at 2^32, so order is the sign of the 32-bit difference.
  if (last_tick && static_cast<std::int32_t>(event.tick - *last_tick) < 0)
    return {};
  // Set before the jump test, so a rejected hover still advances the order. An equal tick is
  // accepted.
  last_tick = event.tick;

  const Position position{event.x, event.y};
  if (is_hover_sample(event) && last_position && down_position && anchor_tick &&
      event.tick - *anchor_tick <= hover_jump_window_ticks) {
    // With the tip down at x 0.5, the last contact at 0.7 and a hover at 0.55, the distance falls
    // from 0.2 to 0.05. That drop of 0.15 exceeds 0.6 * 0.2 = 0.12, so the hover is dropped.
    const double now = distance_between(position, *down_position);
    const double last = distance_between(*last_position, *down_position);
    const double previous = distance.value_or(now);
    if (previous - now > hover_jump_ratio * last)
      return {};
  }

  if (event.event_type == EventType::HoverExit) {
    // Leaves the anchor where the pen last was.
  } else if (is_hover_sample(event)) {
    distance = down_position ? std::optional(distance_between(position, *down_position)) : std::nullopt;
  } else {
    last_position = position;
    anchor_tick = event.tick;
    if (event.event_type == EventType::TipDown)
      down_position = position;
    if (down_position)
      distance = distance_between(position, *down_position);
  }

  // Rotation follows the distance tests, so the stored positions stay in unrotated coordinates.
  // (0.2, 0.3) becomes (0.7, 0.2).
  if (rotate) {
    const float x = event.x;
    event.x = 1.0f - event.y;
    event.y = x;
    if ((event.flags & pencil_flag) != 0) {
      double azimuth = static_cast<double>(event.azimuth) + std::numbers::pi / 2;
      if (azimuth > std::numbers::pi)
        azimuth -= 2 * std::numbers::pi;
      if (azimuth < -std::numbers::pi)
        azimuth += 2 * std::numbers::pi;
      event.azimuth = static_cast<float>(azimuth);
    }
  }

  if (event.event_type == EventType::Move) {
    // Replaces an earlier held Move, which is never sent.
    pending_move = event;
    return {};
  }
  std::vector<PenEvent> out;
  if (pending_move) {
    out.push_back(*pending_move);
    pending_move.reset();
  }
  out.push_back(event);
  return out;
}

} // namespace tessaline::protocol
