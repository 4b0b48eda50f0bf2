#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "app/config/config.hpp"
#include "app/core/display_mapping.hpp"
#include "app/records/pencil_shortcuts.hpp"
#include "injector/display_geometry.hpp"
#include "injector/finger_gesture.hpp"
#include "injector/finger_pointer.hpp"
#include "injector/finger_scroll.hpp"
#include "injector/injector_command.hpp"
#include "injector/pen_planner.hpp"
#include "injector/relative_pen.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/pen_filter.hpp"

namespace tessaline::core {

// The iPad's screen in points, from its Hello; positions of its events are fractions of it.
struct IpadSurface {
  double width = 1024.0;
  double height = 768.0;
};

// The pen, finger and scroll state the coordinator keeps between events.
struct InputState {
  injector::PenState pen;
  std::optional<injector::RelativePenState> relative; // held only in relative mode
  injector::FingerPointer finger_pointer;
  injector::FingerGesture finger;
  injector::ScrollAccumulator scroll;
  IpadOrientation orientation = IpadOrientation::Landscape;
  IpadSurface surface;
};

// What a squeeze or double tap does once the foreground application has been looked at: a built-in action, or a
// key chord.
using GestureAction = std::variant<config::PencilAction, records::Chord>;

// What one record lets through the filter, in order: the filter's own zero, one or two events and, at the end of
// a message, the Move it still held back. Kept inline rather than in a vector, as the cable's stream passes its
// records one at a time.
class PassedPenEvents {
public:
  static constexpr std::size_t capacity = 3;

  // Beyond the capacity nothing is kept; the filter's bound of two events and the one held back never reach it.
  void push_back(const protocol::PenEvent& event) {
    if (count_ < capacity)
      events_[count_++] = event;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const protocol::PenEvent& operator[](std::size_t index) const { return events_[index]; }
  const protocol::PenEvent* begin() const { return events_.data(); }
  const protocol::PenEvent* end() const { return events_.data() + count_; }

private:
  std::array<protocol::PenEvent, capacity> events_{};
  std::size_t count_ = 0;
};

// One Pencil record of a session through that session's filter, in the order the results are to be mapped. A
// Portrait iPad's pen is turned here (fingers are turned by finger_event_for and never pass the filter, so nothing
// is turned twice and a finger and the Pencil on one spot meet on one pixel). A Move the filter holds back goes
// out at the end of its Events message at the latest: a hover or a stroke that pauses shows its newest position
// at once, and no later release point is needed.
PassedPenEvents filter_pen_event(protocol::PenEventFilter& filter, IpadOrientation orientation,
                                 const protocol::PenEvent& event, bool ends_batch);

// A fresh state for a configuration: relative state only in relative mode, the orientation parsed.
InputState input_state_for(const config::Config& config);

// Forgets where the relative pencil was (mode changes, display changes); kept present in relative mode.
void clear_relative_pointer(InputState& state);

// Whether a pen contact, a finger touch or a held finger button is down.
bool input_held(const InputState& state);

// The KeyChord command for a chord, or none when its key has no code.
std::optional<injector::InjectorCommand> key_chord_for(const records::Chord& chord);

// One pencil event to injector commands: relative mode moves the cursor by the pencil's motion, absolute mode
// carries it through `mapping`. A resolved gesture action replaces the configured one for a squeeze or double tap;
// a chord takes the place of the planner's binding placeholder.
injector::CommandList dispatch_pen(InputState& state, const injector::PenSettings& settings,
                                   const injector::Mapping& mapping, const protocol::PenEvent& event,
                                   std::span<const injector::DisplayBounds> displays,
                                   std::optional<injector::ScreenPoint> cursor, double pointer_speed,
                                   const std::optional<GestureAction>& gesture);

// What a finger event needs beyond the state.
struct FingerOptions {
  bool tap_enabled = false;
  bool tap_still_enabled = false; // taps are still on in config.toml now
  bool scroll_enabled = false;
  bool natural_scrolling = true;
  bool clutch_key_held = false;
  double pointer_speed = 1.0;
};

// The finger event turned to the iPad's orientation, in iPad points: Portrait turns (x, y) into (1 - y, x) with
// width and height swapped.
injector::FingerEvent finger_event_for(const InputState& state, const protocol::PenEvent& event);

// One finger event to injector commands: trackpad cursor, touch and clutch drawing, taps and two-finger scroll.
injector::CommandList dispatch_finger(InputState& state, const protocol::PenEvent& event,
                                      std::span<const injector::DisplayBounds> displays,
                                      std::optional<injector::ScreenPoint> cursor, const FingerOptions& options);

// Resets the finger trackers; the commands release what a touch held.
injector::CommandList release_finger_input(InputState& state, std::span<const injector::DisplayBounds> displays);

// release_finger_input, then the pen's end of session.
injector::CommandList release_all_input(InputState& state, std::span<const injector::DisplayBounds> displays);

} // namespace tessaline::core
