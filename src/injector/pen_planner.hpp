#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "injector/display_geometry.hpp"
#include "injector/injector_command.hpp"
#include "injector/mapping.hpp"
#include "injector/sample_kind.hpp"

namespace tessaline::injector {

// Flag bit of a Move: the tip hovers instead of touching.
inline constexpr std::uint8_t PEN_FLAG_HOVERING = 0x08;

// What the pen planner reads of one pencil event (angles in radians, force 0 to 1, position as fractions of the
// iPad surface).
struct PenEventInput {
  SampleKind type = SampleKind::Move;
  std::uint8_t flags = 0;
  float x = 0;
  float y = 0;
  float force = 0;
  float altitude = 0;
  float azimuth = 0;
};

// The pencil's contact state as the planner believes it, one per receiver.
struct PenState {
  std::optional<ScreenPoint> last_point{}; // the last mapped pencil pixel
  bool contact_valid = false;
  ScreenPoint contact_point{}; // the pixel of the last pen down or contact move
  bool device_ready = false;   // an ensure-device command was planned since the last reset
  bool in_contact = false;
  bool operator==(const PenState&) const = default;
};

// Taken from the configuration for each call. The actions are numbers of the configuration's Pencil actions
// (0 RightClick, 1 MiddleClick, 2 Undo, 3 Redo, 4 ToggleEraser, 5 Pan, 6 BrushLarger, 7 BrushSmaller, 8 ZoomIn,
// 9 ZoomOut, 10 Disabled); any other number acts as RightClick.
struct PenSettings {
  float gamma = 1.0F;
  std::uint8_t squeeze_action = 0;
  std::uint8_t double_tap_action = 4;
};

// The commands for one pencil event whose position is already mapped to a desktop pixel (nothing when it could
// not be mapped). Never fails; an event without a usable position plans at most the device command.
CommandList plan_pen(PenState& state, const PenSettings& settings, std::optional<ScreenPoint> pixel,
                     const PenEventInput& event);

// plan_pen with the event's position carried onto the display by the absolute mapping.
CommandList plan_pen_absolute(PenState& state, const PenSettings& settings, const Mapping& mapping,
                              const PenEventInput& event);

// Lifts a touching pen, takes it out of range and removes the device, each at the last known point snapped onto
// the displays; then forgets everything. Nothing when no device was planned since the last reset.
CommandList end_pen_session(PenState& state, std::span<const DisplayBounds> displays);

} // namespace tessaline::injector
