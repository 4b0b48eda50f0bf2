#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/protocol/pen_event.hpp"

namespace tessaline::ipad_sim {

// One pen or touch sample as the iPad app writes it into an `Events` body. Unlike the receiver's decoded
// `PenEvent` it keeps the raw touch-flags byte, because the sender is the one who sets it.
struct PenRecord {
  protocol::EventType type = protocol::EventType::Move;
  std::uint8_t flags = 0;       // bits 0-1: touch kind (0 finger, else Pencil); bit 3: hovering Move
  std::uint8_t touch_flags = 0; // bit 0: a finger that drives the pointer
  float x = 0;                  // fractions of the surface
  float y = 0;
  float force = 0;        // 0 to 1
  float altitude = 0;     // radians, sent as half precision
  float azimuth = 0;      // radians, sent as half precision
  std::uint32_t tick = 0; // the sender's event counter
  bool operator==(const PenRecord&) const = default;
};

// Flag bits the simulated Pencil uses.
inline constexpr std::uint8_t pencil_touch_kind = 0x01;
inline constexpr std::uint8_t hover_flag = 0x08;

// IEEE 754 single to half precision, rounding to nearest even; out-of-range values become infinities, NaN stays
// NaN. The inverse of protocol::widen_half on every finite half.
std::uint16_t narrow_half(float value);

// The 24-byte wire record: magic 0xE1, type, flags, touch flags, x, y, force (float32), altitude, azimuth
// (float16), tick (uint32), all little-endian.
std::array<std::uint8_t, protocol::pen_event_size> encode_pen_record(const PenRecord& record);

// An `Events` body over the cable: the records back to back, no header.
std::vector<std::uint8_t> encode_event_batch(std::span<const PenRecord> records);

} // namespace tessaline::ipad_sim
