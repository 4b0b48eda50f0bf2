#pragma once

#include <cstdint>

#include "support/channels/queue.hpp"
#include "transport/link/link_rules.hpp"
#include "transport/protocol/pen_event.hpp"

namespace tessaline::link {

// Whether a pen or touch record of this type may be dropped when the coordinator's queue is full; a record that
// may not waits for room.
constexpr bool may_drop_when_full(const LinkRules& rules, protocol::EventType type) {
  switch (rules.back_pressure) {
  case BackPressure::wait_for_room:
    return false;
  case BackPressure::drop_when_full:
    return true;
  case BackPressure::drop_samples_when_full:
    return type == protocol::EventType::Move || type == protocol::EventType::FingerScroll;
  }
  return false;
}

// Whether the count of dropped records is one that is logged: 1, 2, 4, 8, ... so the warnings stay rare.
constexpr bool logs_dropped_count(std::uint64_t count) { return count != 0 && (count & (count - 1)) == 0; }

// What became of a pen record offered to the coordinator without waiting.
enum class PenOffer : std::uint8_t {
  delivered,
  dropped,       // the queue was full and the link lets this record go
  wait_for_room, // the queue was full and this record waits for room
  receiver_gone, // the coordinator no longer reads: each link says so in its own words
};

constexpr PenOffer pen_offer(const LinkRules& rules, protocol::EventType type, channels::TrySend tried) {
  switch (tried) {
  case channels::TrySend::Sent:
    return PenOffer::delivered;
  case channels::TrySend::Full:
    return may_drop_when_full(rules, type) ? PenOffer::dropped : PenOffer::wait_for_room;
  case channels::TrySend::Closed:
    return PenOffer::receiver_gone;
  }
  return PenOffer::receiver_gone;
}

} // namespace tessaline::link
