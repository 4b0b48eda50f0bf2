/*
 * Turns pencil and finger events into lists of injector commands. A pencil record passes
 * filter_pen_event first, which applies the orientation, and the results go to dispatch_pen, which
 * plans them in relative or absolute mode and then settles the binding placeholder. Finger events
 * go straight to dispatch_finger, which turns them itself and treats them as scroll, tap or
 * pointer movement. What has to last between events lives in the caller's InputState and, for the
 * pencil, in its filter. Planning changes that state at once, so events must come in order and the
 * returned commands must be run in order.
 */
#include "app/core/input_dispatch.hpp"

#include <algorithm>

#include "injector/key_chord.hpp"
#include "transport/protocol/key_names.hpp"

namespace tessaline::core {
namespace {

using injector::CommandKind;
using injector::CommandList;

injector::SampleKind sample_kind(protocol::EventType type) {
  using injector::SampleKind;
  // There is no default label, so a compiler that checks enum switches can point out an event type
  // added later without a case here.
  switch (type) {
  case protocol::EventType::Move:
    return SampleKind::Move;
  case protocol::EventType::TipDown:
    return SampleKind::TipDown;
  case protocol::EventType::TipUp:
    return SampleKind::TipUp;
  case protocol::EventType::PencilButton:
    return SampleKind::PencilButton;
  case protocol::EventType::HoverEnter:
    return SampleKind::HoverEnter;
  case protocol::EventType::HoverExit:
    return SampleKind::HoverExit;
  case protocol::EventType::Cancel:
    return SampleKind::Cancel;
  case protocol::EventType::PencilDoubleTap:
    return SampleKind::PencilDoubleTap;
  case protocol::EventType::PencilBarrelRoll:
    return SampleKind::PencilBarrelRoll;
  case protocol::EventType::FingerScrollBegin:
    return SampleKind::FingerScrollBegin;
  case protocol::EventType::FingerScroll:
    return SampleKind::FingerScroll;
  case protocol::EventType::FingerScrollEnd:
    return SampleKind::FingerScrollEnd;
  }
  return SampleKind::PencilBarrelRoll; // not reached: the decoder refuses any other type
}

injector::PenEventInput pen_input(const protocol::PenEvent& event) {
  return injector::PenEventInput{
      sample_kind(event.event_type), event.flags, event.x, event.y, event.force, event.altitude, event.azimuth};
}

// The two events whose configured action a resolved GestureAction may replace; for other types
// settings_for_gesture ignores the gesture.
bool is_gesture(protocol::EventType type) {
  return type == protocol::EventType::PencilButton || type == protocol::EventType::PencilDoubleTap;
}

std::uint8_t modifier_bits(const std::vector<records::ChordModifier>& mods) {
  std::uint8_t bits = 0;
  for (const auto mod : mods) {
    switch (mod) {
    case records::ChordModifier::Control:
    // Primary shares the Ctrl bit with Control. The bits are combined with OR, so a chord that
    // lists both, or one of them twice, still sets it once.
    case records::ChordModifier::Primary:
      bits |= injector::MODIFIER_CTRL;
      break;
    case records::ChordModifier::Shift:
      bits |= injector::MODIFIER_SHIFT;
      break;
    case records::ChordModifier::Alt:
      bits |= injector::MODIFIER_ALT;
      break;
    case records::ChordModifier::Meta:
      bits |= injector::MODIFIER_WINDOWS;
      break;
    }
  }
  return bits;
}

// The settings for this one event with a resolved action in place of the configured one. A chord plans as
// Disabled, which leaves the placeholder the chord then takes.
injector::PenSettings settings_for_gesture(injector::PenSettings settings, protocol::EventType type,
                                           const std::optional<GestureAction>& gesture) {
  if (!gesture || !is_gesture(type))
    return settings;
  const auto action = std::holds_alternative<config::PencilAction>(*gesture)
                          ? static_cast<std::uint8_t>(std::get<config::PencilAction>(*gesture))
                          : static_cast<std::uint8_t>(config::PencilAction::Disabled);
  if (type == protocol::EventType::PencilButton)
    settings.squeeze_action = action;
  else
    settings.double_tap_action = action;
  return settings;
}

// The placeholder learns which gesture of which pencil it stands for; a chord then takes its place, and a chord
// without a key code removes it.
void fill_placeholder(CommandList& commands, const protocol::PenEvent& event,
                      const std::optional<GestureAction>& gesture) {
  const auto placeholder = std::find_if(commands.begin(), commands.end(), [](const injector::InjectorCommand& c) {
    return c.kind == CommandKind::BindingPlaceholder;
  });
  if (placeholder == commands.end())
    return;
  // Filled in before the chord is looked at, because without a chord the placeholder stays in the
  // list and needs these values. A chord overwrites the whole command, these values included.
  placeholder->values =
      injector::GestureValues{event.event_type == protocol::EventType::PencilDoubleTap, event.flags, event.tick};
  if (!gesture || !std::holds_alternative<records::Chord>(*gesture))
    return;
  if (const auto chord = key_chord_for(std::get<records::Chord>(*gesture)))
    *placeholder = *chord;
  else
    commands.erase(placeholder);
}

} // namespace

PassedPenEvents filter_pen_event(protocol::PenEventFilter& filter, IpadOrientation orientation,
                                 const protocol::PenEvent& event, bool ends_batch) {
  // Set again for each record, so a change of orientation takes effect with the next one.
  filter.rotate = orientation == IpadOrientation::Portrait;
  PassedPenEvents out;
  for (const auto& passed : filter.filter(event))
    out.push_back(passed);
  // The held Move goes out after whatever the filter just passed, and is then cleared so that the
  // filter does not keep a Move that has already been sent.
  if (ends_batch && filter.pending_move) {
    out.push_back(*filter.pending_move);
    filter.pending_move.reset();
  }
  return out;
}

InputState input_state_for(const config::Config& config) {
  InputState state;
  if (config.pencil_mapping == config::PencilMapping::Relative)
    state.relative.emplace();
  state.orientation = parse_ipad_orientation(config.ipad_orientation);
  return state;
}

void clear_relative_pointer(InputState& state) {
  // Assigns a fresh value instead of emptying the optional, because dispatch_pen takes an empty
  // one to mean absolute mode.
  if (state.relative)
    *state.relative = injector::RelativePenState{};
}

bool input_held(const InputState& state) {
  // Hovering and scrolling do not count as held.
  return state.pen.in_contact || state.finger.touching || state.finger.button_held;
}

std::optional<injector::InjectorCommand> key_chord_for(const records::Chord& chord) {
  const auto code = protocol::key_code_from_name(chord.code);
  if (!code)
    return std::nullopt;
  const std::uint16_t kind = code->kind == protocol::KeyCode::Kind::VirtualKey ? injector::KEY_KIND_VIRTUAL : 0;
  return injector::key_chord_command(modifier_bits(chord.mods), kind, code->value);
}

CommandList dispatch_pen(InputState& state, const injector::PenSettings& settings, const injector::Mapping& mapping,
                         const protocol::PenEvent& event, std::span<const injector::DisplayBounds> displays,
                         std::optional<injector::ScreenPoint> cursor, double pointer_speed,
                         const std::optional<GestureAction>& gesture) {
  const auto input = pen_input(event);
  const auto event_settings = settings_for_gesture(settings, event.event_type, gesture);
  CommandList commands;
  // The presence of this state selects the mode; the configuration is not consulted here. After a
  // change of mapping mode the optional has to be filled or emptied to match.
  if (state.relative) {
    auto& relative = *state.relative;
    // A hovering Move during a contact means the pencil has left the glass. This is worked out
    // before planning, which may change in_contact, and the old relative position is dropped so
    // that the hover does not continue the stroke's motion.
    const bool hover_lift = event.event_type == protocol::EventType::Move &&
                            (event.flags & injector::PEN_FLAG_HOVERING) != 0 && state.pen.in_contact;
    if (hover_lift)
      relative = injector::RelativePenState{};
    // A Portrait iPad's records arrive turned, so its surface is turned with them.
    const bool turned = state.orientation == IpadOrientation::Portrait;
    // On a 1024 by 768 surface, x = 0.5 becomes 512 points in Landscape and 384 in Portrait.
    const double width = turned ? state.surface.height : state.surface.width;
    const double height = turned ? state.surface.width : state.surface.height;
    const injector::RelativePenEvent motion{sample_kind(event.event_type), static_cast<double>(event.x) * width,
                                            static_cast<double>(event.y) * height};
    const auto pixel =
        injector::move_relative_pen(relative, motion, injector::PenScale{}, cursor, displays, pointer_speed);
    if (hover_lift && !pixel) {
      // The tip left the glass without a place to lift it: end the contact rather than leave it down.
      commands = injector::end_pen_session(state.pen, displays);
    } else {
      commands = injector::plan_pen(state.pen, event_settings, pixel, input);
    }
    // in_contact is read after planning here. A squeeze or double tap in the air forgets the
    // relative position, while one made during a stroke keeps it so that the stroke can go on.
    if (is_gesture(event.event_type) && !state.pen.in_contact)
      relative = injector::RelativePenState{};
  } else {
    commands = injector::plan_pen_absolute(state.pen, event_settings, mapping, input);
  }
  // Runs for both modes, after planning, since the placeholder is one of the planned commands.
  fill_placeholder(commands, event, gesture);
  return commands;
}

injector::FingerEvent finger_event_for(const InputState& state, const protocol::PenEvent& event) {
  double x = event.x;
  double y = event.y;
  double width = state.surface.width;
  double height = state.surface.height;
  const auto type = event.event_type;
  const bool scroll = type == protocol::EventType::FingerScrollBegin || type == protocol::EventType::FingerScroll ||
                      type == protocol::EventType::FingerScrollEnd;
  if (scroll) // the scroll position is a fraction in y and is not turned
    return injector::FingerEvent{sample_kind(type), event.flags, event.tick, x, y};
  if (state.orientation == IpadOrientation::Portrait) {
    // Kept aside because y takes the old x before x is replaced. On a 1024 by 768 surface, (0.25,
    // 0.5) turns into (0.5, 0.25) and, with the sides swapped to 768 by 1024, gives the point
    // (384, 256).
    const double turned_x = 1.0 - y;
    y = x;
    x = turned_x;
    std::swap(width, height);
  }
  return injector::FingerEvent{sample_kind(type), event.flags, event.tick, x * width, y * height};
}

CommandList dispatch_finger(InputState& state, const protocol::PenEvent& event,
                            std::span<const injector::DisplayBounds> displays,
                            std::optional<injector::ScreenPoint> cursor, const FingerOptions& options) {
  const auto finger = finger_event_for(state, event);
  switch (finger.type) {
  case injector::SampleKind::FingerScrollBegin:
  case injector::SampleKind::FingerScroll:
  case injector::SampleKind::FingerScrollEnd: {
    CommandList commands;
    // scroll_step is called even with scrolling turned off, and is told so by its third argument,
    // so state.scroll still goes through the whole sequence. It may return nothing, and then the
    // list stays empty.
    if (auto wheel = injector::scroll_step(state.scroll, finger, !options.scroll_enabled, options.natural_scrolling))
      commands.push_back(*wheel);
    return commands;
  }
  default:
    break;
  }
  // Taps are settled before the pointer step, so a tap never reaches finger_pointer_step; the
  // pointer is reset instead.
  if (injector::is_finger_tap(finger)) {
    // A tap counts only if it is enabled both in the options as given and in config.toml as it is
    // now, so switching taps off there works at once.
    auto commands =
        injector::finish_tap(state.finger, options.tap_enabled && options.tap_still_enabled, options.clutch_key_held);
    injector::reset_finger_pointer(state.finger_pointer);
    return commands;
  }
  const auto pixel = injector::finger_pointer_step(state.finger_pointer, finger, injector::PenScale{}, cursor, displays,
                                                   options.pointer_speed);
  if (pixel)
    return injector::finger_gesture_step(state.finger, finger, *pixel, options.tap_enabled);
  // Without a pixel there is nowhere to move to, but an event that ends the touch must still
  // release it, or the touch would stay down. Other events produce no commands.
  switch (finger.type) {
  case injector::SampleKind::TipUp:
  case injector::SampleKind::HoverExit:
  case injector::SampleKind::Cancel:
    return injector::end_touch(state.finger, displays);
  default:
    return {};
  }
}

CommandList release_finger_input(InputState& state, std::span<const injector::DisplayBounds> displays) {
  (void)displays;
  // The trackers are cleared in this same call, so the caller has to run the returned commands; a
  // second call starts from the cleared state.
  auto commands = injector::reset_gesture(state.finger);
  injector::reset_finger_pointer(state.finger_pointer);
  state.scroll = injector::ScrollAccumulator{};
  return commands;
}

CommandList release_all_input(InputState& state, std::span<const injector::DisplayBounds> displays) {
  // The finger's releases come first in the list and the pen's follow. The relative pencil
  // position is not cleared here; clear_relative_pointer does that.
  auto commands = release_finger_input(state, displays);
  const auto pen = injector::end_pen_session(state.pen, displays);
  commands.insert(commands.end(), pen.begin(), pen.end());
  return commands;
}

} // namespace tessaline::core
