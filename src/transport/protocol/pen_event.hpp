#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "transport/protocol/frame_error.hpp"

namespace tessaline::protocol {

enum class EventType : std::uint8_t {
  Move = 0,
  TipDown = 1,
  TipUp = 2,
  PencilButton = 3,
  HoverEnter = 4,
  HoverExit = 5,
  Cancel = 6,
  PencilDoubleTap = 7,
  PencilBarrelRoll = 8,
  FingerScrollBegin = 9,
  FingerScroll = 10,
  FingerScrollEnd = 11,
};

std::string_view event_type_name(EventType type);

// One decoded 24-byte pen or touch record.
struct PenEvent {
  float x = 0; // fractions of the iPad surface
  float y = 0;
  float force = 0;
  float altitude = 0;
  float azimuth = 0;
  std::uint32_t tick = 0; // the sender's event counter
  std::uint8_t flags = 0;
  EventType event_type = EventType::Move;
  bool finger_pointer = false;

  bool operator==(const PenEvent&) const = default;
};

inline constexpr std::size_t pen_event_size = 24;
inline constexpr std::uint8_t pen_event_magic = 0xE1;

// Reads the first 24 bytes.
FrameResult<PenEvent> decode_pen_event(std::span<const std::uint8_t> body);

// IEEE 754 half precision to single, exactly (subnormals, infinities, NaN and signs kept).
float widen_half(std::uint16_t half);

// The coordinator's split: a finger's touch has touch kind 0 (flags bits 0 and 1) and is not one of
// the Pencil's own gestures; everything else is the Pencil's.
bool is_finger_event(const PenEvent& event);

// The links that carry a batch of records back to back; they differ only in their log tag.
enum class EventLink { Usb, Bluetooth };

// An `Events` body over the cable or Bluetooth LE: a length that is not a multiple of 24 drops the
// whole batch; a record that fails is logged and dropped alone, in order with the others.
std::vector<PenEvent> decode_event_batch(std::span<const std::uint8_t> body, EventLink link);

// An `Events` body over Wi-Fi: one record; bytes after the first 24 are ignored.
std::optional<PenEvent> decode_wifi_event(std::span<const std::uint8_t> body);

} // namespace tessaline::protocol
