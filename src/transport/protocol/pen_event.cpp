/*
 * Turns the bytes of an Events body into checked PenEvent values. decode_pen_event reads and
 * validates one 24-byte record, and the two link-level decoders wrap it: decode_event_batch for
 * back-to-back records, decode_wifi_event for a single one. They log a bad record and leave it out
 * rather than passing the error on, so their callers see only records that met the range and type
 * rules.
 */
#include "transport/protocol/pen_event.hpp"

#include <bit>
#include <cmath>

#include <spdlog/spdlog.h>

#include "transport/protocol/byte_order.hpp"

namespace tessaline::protocol {

namespace {

// NaN fails here too, so a value that passes can be used as a fraction without further checks.
bool in_unit_range(float value) { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

bool is_scroll(EventType type) {
  return type == EventType::FingerScrollBegin || type == EventType::FingerScroll || type == EventType::FingerScrollEnd;
}

// Which types may drive the pointer from a finger (by value 0..11).
constexpr bool finger_pointer_types[12] = {true, true,  true,  false, true,  true,
                                           true, false, false, false, false, false};

std::string_view link_tag(EventLink link) { return link == EventLink::Usb ? "usb" : "bluetooth"; }

} // namespace

std::string_view event_type_name(EventType type) {
  switch (type) {
  case EventType::Move:
    return "Move";
  case EventType::TipDown:
    return "TipDown";
  case EventType::TipUp:
    return "TipUp";
  case EventType::PencilButton:
    return "PencilButton";
  case EventType::HoverEnter:
    return "HoverEnter";
  case EventType::HoverExit:
    return "HoverExit";
  case EventType::Cancel:
    return "Cancel";
  case EventType::PencilDoubleTap:
    return "PencilDoubleTap";
  case EventType::PencilBarrelRoll:
    return "PencilBarrelRoll";
  case EventType::FingerScrollBegin:
    return "FingerScrollBegin";
  case EventType::FingerScroll:
    return "FingerScroll";
  case EventType::FingerScrollEnd:
    return "FingerScrollEnd";
  }
  // Reached only by a value outside the enumerators, which a cast from a raw byte could produce.
  return "";
}

float widen_half(std::uint16_t half) {
  // 0xC100 has the sign set, exponent 16 and fraction 256, which gives -(2 * (1 + 256/1024)) =
  // -2.5.
  const bool negative = (half & 0x8000) != 0;
  const int exponent = (half >> 10) & 0x1F;
  const int fraction = half & 0x3FF;
  float magnitude;
  if (exponent == 0) {
    magnitude = static_cast<float>(fraction) * 0x1p-24f; // exact: a power of two within the float's range
  } else if (exponent == 31) {
    magnitude = fraction == 0 ? INFINITY : NAN;
  } else {
    // Every normal half is a normal float: the exponent moves from a bias of 15 to 127, the fraction gains 13
    // low zero bits. Built from its bits, as a sample's two angles are widened 240 times a second.
    const auto float_exponent = static_cast<std::uint32_t>(exponent - 15 + 127);
    const auto bits = float_exponent << 23 | static_cast<std::uint32_t>(fraction) << 13;
    magnitude = std::bit_cast<float>(bits);
  }
  // Negating the finished magnitude also keeps the sign of zero: 0x8000 becomes -0.0.
  return negative ? -magnitude : magnitude;
}

FrameResult<PenEvent> decode_pen_event(std::span<const std::uint8_t> body) {
  // This check comes first because all the reads below use fixed offsets up to byte 23.
  if (body.size() < pen_event_size)
    return frame_error(FrameError::Truncated{pen_event_size, body.size()});
  if (body[0] != pen_event_magic)
    return frame_error(FrameError::BadMagic{});
  // Keeps the cast below within the enumerators and the later lookup in finger_pointer_types
  // within its 12 entries. A new event type needs this limit, the table and event_type_name
  // extended together.
  if (body[1] > 11)
    return frame_error(FrameError::UnknownTag{"EventType", body[1]});
  PenEvent event;
  event.event_type = static_cast<EventType>(body[1]);
  event.flags = body[2];
  const std::uint8_t touch_flags = body[3];
  event.x = bytes::read_f32(body, 4);
  event.y = bytes::read_f32(body, 8);
  event.force = bytes::read_f32(body, 12);
  if (!in_unit_range(event.x))
    return frame_error(FrameError::InvalidNumeric{"x"});
  if (!in_unit_range(event.y))
    return frame_error(FrameError::InvalidNumeric{"y"});
  if (!in_unit_range(event.force))
    return frame_error(FrameError::InvalidNumeric{"force"});
  event.altitude = widen_half(bytes::read_u16(body, 16));
  event.azimuth = widen_half(bytes::read_u16(body, 18));
  // Half floats can encode infinity and NaN, so the angles are tested after widening. Only
  // finiteness is required; their range is not limited.
  if (!std::isfinite(event.altitude))
    return frame_error(FrameError::InvalidNumeric{"altitude"});
  if (!std::isfinite(event.azimuth))
    return frame_error(FrameError::InvalidNumeric{"azimuth"});
  event.tick = bytes::read_u32(body, 20);
  // Scroll records carry only y; any other value means the sender is confused about the type.
  if (is_scroll(event.event_type) &&
      (event.flags != 0 || event.x != 0.0f || event.force != 0.0f || event.altitude != 0.0f || event.azimuth != 0.0f))
    return frame_error(FrameError::InvalidNumeric{"scroll metadata"});
  // All three must hold: touch kind 0, the record's own finger-pointer bit, and a type the table
  // allows. Scroll types are therefore never finger pointers, though is_finger_event counts them
  // as finger events.
  event.finger_pointer = (event.flags & 0x03) == 0 && (touch_flags & 0x01) != 0 &&
                         finger_pointer_types[static_cast<std::size_t>(event.event_type)];
  return event;
}

bool is_finger_event(const PenEvent& event) {
  return (event.flags & 0x03) == 0 && event.event_type != EventType::PencilButton &&
         event.event_type != EventType::PencilDoubleTap && event.event_type != EventType::PencilBarrelRoll;
}

std::vector<PenEvent> decode_event_batch(std::span<const std::uint8_t> body, EventLink link) {
  std::vector<PenEvent> events;
  // With a wrong length the record boundaries cannot be relied on, so 50 bytes yield nothing, not
  // two records. An empty body passes and gives an empty list without a warning.
  if (body.size() % pen_event_size != 0) {
    spdlog::warn("[{}] dropping event batch with invalid size {}", link_tag(link), body.size());
    return events;
  }
  events.reserve(body.size() / pen_event_size);
  for (std::size_t offset = 0; offset < body.size(); offset += pen_event_size) {
    auto event = decode_pen_event(body.subspan(offset, pen_event_size));
    if (!event) {
      spdlog::warn("[{}] dropping malformed event record: {}", link_tag(link), event.error().message());
      // The fixed stride keeps the next record aligned: if the second of three is bad, the first
      // and third are returned.
      continue;
    }
    events.push_back(*event);
  }
  return events;
}

std::optional<PenEvent> decode_wifi_event(std::span<const std::uint8_t> body) {
  // A body shorter than 24 bytes fails as truncated and is logged like any other bad record.
  auto event = decode_pen_event(body);
  if (!event) {
    spdlog::warn("[wifi] dropping malformed event: {}", event.error().message());
    return std::nullopt;
  }
  return *event;
}

} // namespace tessaline::protocol
