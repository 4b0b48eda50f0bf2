/*
 * Feeds hand-made Pencil and finger events through the dispatch functions and checks the injector
 * commands that come out. InputState carries contact, relative motion, orientation, surface and
 * the finger gesture from one call to the next, so a stroke test sends its TipDown and its Move
 * through the same state. The filter tests do likewise with a PenEventFilter, which holds a Move
 * back between calls. Expected positions are either worked out by hand or taken from the
 * injector's own arithmetic, so that dispatch is checked for passing values on correctly.
 */
#include "app/core/input_dispatch.hpp"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "injector/key_chord.hpp"
#include "injector/pen_arithmetic.hpp"
#include "tests/support/case_name.hpp"
#include "transport/protocol/key_names.hpp"

namespace tessaline::core {
namespace {

using injector::CommandKind;
using protocol::EventType;

// The display has the same size as the rectangle in full_mapping, and its 96 DPI enters the pixel
// distance expected of the relative stroke.
const std::vector<injector::DisplayBounds> one_display{{0, 0, 1920, 1080, 96}};

injector::Mapping full_mapping() {
  injector::Mapping mapping;
  mapping.bounds = injector::PixelRect{0, 0, 1920, 1080};
  return mapping;
}

// The force of 0.5, altitude of 1.0 and azimuth of 0.5 are repeated in the pressure and tilt
// expectations of the absolute stroke test, so they have to change together.
protocol::PenEvent pencil(EventType type, float x, float y, std::uint8_t flags = 0x01) {
  protocol::PenEvent event;
  event.event_type = type;
  event.x = x;
  event.y = y;
  event.force = 0.5F;
  event.altitude = 1.0F;
  event.azimuth = 0.5F;
  event.flags = flags; // touch kind 1: the Pencil
  return event;
}

std::vector<CommandKind> kinds(const injector::CommandList& commands) {
  std::vector<CommandKind> out;
  for (const auto& command : commands)
    out.push_back(command.kind);
  return out;
}

TEST(DispatchPen, AbsoluteStrokeLandsThroughTheMappingWithThePlannersPressureAndTilt) {
  InputState state;
  const injector::PenSettings settings{};
  const auto mapping = full_mapping();
  const auto down = dispatch_pen(state, settings, mapping, pencil(EventType::TipDown, 0.5F, 0.5F), one_display,
                                 std::nullopt, 1.0, std::nullopt);
  ASSERT_EQ(kinds(down), (std::vector{CommandKind::EnsurePenDevice, CommandKind::PenDown}));
  const auto values = injector::pen_contact_values(down[1]);
  // The event's 0.5F and the 0.5 given here are the same number exactly, so the mapped pixels can
  // be compared without a tolerance.
  const auto expected = injector::map_absolute(mapping, 0.5, 0.5);
  ASSERT_TRUE(expected);
  EXPECT_EQ(values.x, expected->x);
  EXPECT_EQ(values.y, expected->y);
  EXPECT_FLOAT_EQ(values.pressure, injector::pen_pressure(0.5F, 1.0F));
  const auto tilt = injector::pen_tilt(1.0F, 0.5F);
  EXPECT_EQ(values.tilt_x, tilt.x);
  EXPECT_EQ(values.tilt_y, tilt.y);
  EXPECT_TRUE(state.pen.in_contact);
}

TEST(DispatchPen, RelativeStrokeStartsAtTheCursorAndMovesByThePencilsMotion) {
  InputState state;
  // An engaged relative state makes dispatch_pen follow the Pencil's motion. While it is empty, as
  // in the absolute test, the mapping places the pen.
  state.relative.emplace();
  state.surface = IpadSurface{1000.0, 1000.0};
  const injector::PenSettings settings{};
  const auto down = dispatch_pen(state, settings, full_mapping(), pencil(EventType::TipDown, 0.1F, 0.1F), one_display,
                                 injector::ScreenPoint{100, 200}, 1.0, std::nullopt);
  // Only the last command is looked at, since a command that prepares the pen device may come
  // before the contact.
  ASSERT_EQ(kinds(down).back(), CommandKind::PenDown);
  // The pen lands on the cursor at (100, 200). Placed through the mapping, a Pencil at (0.1, 0.1)
  // would have come down near (192, 108) instead.
  EXPECT_EQ(injector::pen_contact_values(down.back()).x, 100);
  EXPECT_EQ(injector::pen_contact_values(down.back()).y, 200);
  const auto move = dispatch_pen(state, settings, full_mapping(), pencil(EventType::Move, 0.11F, 0.1F), one_display,
                                 injector::ScreenPoint{100, 200}, 1.0, std::nullopt);
  ASSERT_EQ(kinds(move), (std::vector{CommandKind::PenMove}));
  // 0.01 of a 1000-point surface at 96 DPI and speed 1: ten pixels to the right.
  EXPECT_NEAR(injector::pen_contact_values(move[0]).x, 110, 1);
  EXPECT_EQ(injector::pen_contact_values(move[0]).y, 200);
}

TEST(DispatchPen, RelativeHoverAfterContactLiftsThePen) {
  InputState state;
  state.relative.emplace();
  const injector::PenSettings settings{};
  (void)dispatch_pen(state, settings, full_mapping(), pencil(EventType::TipDown, 0.5F, 0.5F), one_display,
                     injector::ScreenPoint{500, 500}, 1.0, std::nullopt);
  ASSERT_TRUE(state.pen.in_contact);
  // The event is still a Move on the same spot and no TipUp is ever sent: the hovering flag alone
  // has to end the contact.
  const auto hover = dispatch_pen(state, settings, full_mapping(),
                                  pencil(EventType::Move, 0.5F, 0.5F, 0x01 | injector::PEN_FLAG_HOVERING), one_display,
                                  injector::ScreenPoint{500, 500}, 1.0, std::nullopt);
  ASSERT_FALSE(hover.empty());
  // The lift must be the first command, so that nothing which follows it is still drawn as part of
  // the stroke.
  EXPECT_EQ(hover.front().kind, CommandKind::PenUp);
  EXPECT_FALSE(state.pen.in_contact);
}

// An empty gesture leaves the action to the pen settings; a filled one overrides them. Only the
// end of the command list is compared, which lets a case ignore commands that prepare the device.
struct GestureCase {
  const char* name;
  EventType type;
  std::optional<GestureAction> gesture;
  std::vector<CommandKind> expected_tail;
};

class DispatchGesture : public ::testing::TestWithParam<GestureCase> {};

TEST_P(DispatchGesture, ResolvedActionReplacesTheConfiguredOne) {
  const auto& c = GetParam();
  InputState state;
  injector::PenSettings settings{}; // squeeze RightClick, double tap ToggleEraser
  const auto commands = dispatch_pen(state, settings, full_mapping(), pencil(c.type, 0.5F, 0.5F), one_display,
                                     std::nullopt, 1.0, c.gesture);
  auto got = kinds(commands);
  // Without this check, a list shorter than the expected tail would put the end of the erase below
  // before its beginning.
  ASSERT_GE(got.size(), c.expected_tail.size());
  // Keeps as many commands as the case expects. With one expected, a list of EnsurePenDevice and
  // BarrelClick would shrink to BarrelClick.
  got.erase(got.begin(), got.end() - static_cast<std::ptrdiff_t>(c.expected_tail.size()));
  EXPECT_EQ(got, c.expected_tail);
}

// Two cases end without an action. A chord whose key has no code leaves EnsurePenDevice as the
// last command, so no key press follows it, while a disabled gesture still yields a
// BindingPlaceholder instead of an empty list.
INSTANTIATE_TEST_SUITE_P(Cases, DispatchGesture,
                         ::testing::Values(GestureCase{"squeeze_configured",
                                                       EventType::PencilButton,
                                                       std::nullopt,
                                                       {CommandKind::BarrelClick}},
                                           GestureCase{"squeeze_undo",
                                                       EventType::PencilButton,
                                                       GestureAction{config::PencilAction::Undo},
                                                       {CommandKind::ShortcutKey}},
                                           GestureCase{"double_tap_chord",
                                                       EventType::PencilDoubleTap,
                                                       GestureAction{records::Chord{"KeyE", {}}},
                                                       {CommandKind::KeyChord}},
                                           GestureCase{"chord_without_key_code_is_dropped",
                                                       EventType::PencilDoubleTap,
                                                       GestureAction{records::Chord{"NoSuchKey", {}}},
                                                       {CommandKind::EnsurePenDevice}},
                                           GestureCase{"disabled_keeps_placeholder",
                                                       EventType::PencilButton,
                                                       GestureAction{config::PencilAction::Disabled},
                                                       {CommandKind::BindingPlaceholder}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyChordFor, ModifiersAndCode) {
  const auto command =
      key_chord_for(records::Chord{"KeyE", {records::ChordModifier::Primary, records::ChordModifier::Shift}});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, CommandKind::KeyChord);
  const auto& chord = std::get<injector::KeyChordValues>(command->values);
  // The Primary modifier of a chord comes out as Ctrl, and the modifiers are joined into one bit
  // mask.
  EXPECT_EQ(chord.modifiers, injector::MODIFIER_CTRL | injector::MODIFIER_SHIFT);
  const auto code = protocol::key_code_from_name("KeyE");
  ASSERT_TRUE(code);
  EXPECT_EQ(chord.key_code, code->value);
}

// The input is a fraction of the surface, from 0 to 1, while the expected point is in units of the
// turned surface.
struct RotationCase {
  IpadOrientation orientation;
  float x, y;
  double expected_x, expected_y;
};

class FingerRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(FingerRotation, PortraitTurnsThePointAndSwapsTheSurface) {
  const auto& c = GetParam();
  InputState state;
  state.orientation = c.orientation;
  // The surface is given as held in landscape, 1200 wide and 800 high. For portrait the sides are
  // swapped by finger_event_for, not by the caller.
  state.surface = IpadSurface{1200.0, 800.0};
  protocol::PenEvent event;
  event.event_type = EventType::Move;
  event.x = c.x;
  event.y = c.y;
  const auto finger = finger_event_for(state, event);
  EXPECT_DOUBLE_EQ(finger.x, c.expected_x);
  EXPECT_DOUBLE_EQ(finger.y, c.expected_y);
}

// Landscape only scales: 0.25 * 1200 = 300 and 0.5 * 800 = 400. Portrait turns first, so x is (1 -
// 0.5) * 800 = 400 and y is 0.25 * 1200 = 300. The corner (0, 0) becomes (1, 0) and so lands on
// the far edge at 800.
INSTANTIATE_TEST_SUITE_P(Cases, FingerRotation,
                         ::testing::Values(RotationCase{IpadOrientation::Landscape, 0.25F, 0.5F, 300.0, 400.0},
                                           // (x, y) -> (1 - y, x) on an 800 x 1200 surface.
                                           RotationCase{IpadOrientation::Portrait, 0.25F, 0.5F, 400.0, 300.0},
                                           RotationCase{IpadOrientation::Portrait, 0.0F, 0.0F, 800.0, 0.0}),
                         [](const auto& info) {
                           const auto& c = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the dots and spaces of the formatted text have to go
                           // through case_name.
                           return ::tessaline::testing::case_name(fmt::format(
                               "{} at {} {}", c.orientation == IpadOrientation::Portrait ? "portrait" : "landscape",
                               c.x, c.y));
                         });

// A Pencil and a finger on one spot of the iPad give one point of the turned surface, whichever way it is held.
TEST_P(FingerRotation, ThePencilTurnsAsTheFingerDoes) {
  const auto& c = GetParam();
  InputState state;
  state.orientation = c.orientation;
  state.surface = IpadSurface{1200.0, 800.0};
  const auto finger = finger_event_for(state, pencil(EventType::Move, c.x, c.y, 0x00));
  protocol::PenEventFilter filter;
  const auto passed = filter_pen_event(filter, c.orientation, pencil(EventType::HoverEnter, c.x, c.y), true);
  ASSERT_EQ(passed.size(), 1U);
  const bool turned = c.orientation == IpadOrientation::Portrait;
  // The filter turns the point but leaves it a fraction, while the finger event is already scaled,
  // so the sides are multiplied in here. In portrait at (0.25, 0.5), the filtered x of 0.5 times
  // 800 gives the finger's 400.
  EXPECT_DOUBLE_EQ(passed[0].x * (turned ? 800.0 : 1200.0), finger.x);
  EXPECT_DOUBLE_EQ(passed[0].y * (turned ? 1200.0 : 800.0), finger.y);
}

TEST(FilterPenEvent, TheNewestMoveOfAMessageGoesOutAtItsEnd) {
  protocol::PenEventFilter filter;
  auto move = [](float x, std::uint32_t tick) {
    auto event = pencil(EventType::Move, x, 0.5F, 0x09);
    event.tick = tick;
    return event;
  };
  // The last argument tells whether the event ends its message. Until it does, a newer Move
  // replaces the held one, so 0.1 and 0.2 never come out.
  EXPECT_TRUE(filter_pen_event(filter, IpadOrientation::Landscape, move(0.1F, 1), false).empty());
  EXPECT_TRUE(filter_pen_event(filter, IpadOrientation::Landscape, move(0.2F, 2), false).empty());
  const auto out = filter_pen_event(filter, IpadOrientation::Landscape, move(0.3F, 3), true);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_FLOAT_EQ(out[0].x, 0.3F);
  EXPECT_FALSE(filter.pending_move);
  // Held back inside a message, a Move still goes out ahead of the event that follows it.
  EXPECT_TRUE(filter_pen_event(filter, IpadOrientation::Landscape, move(0.4F, 4), false).empty());
  auto exit = pencil(EventType::HoverExit, 0.4F, 0.5F);
  exit.tick = 5;
  // The exit is not held back although its message goes on. It pushes the waiting Move out first,
  // which keeps the pen's last position ahead of its leaving.
  const auto both = filter_pen_event(filter, IpadOrientation::Landscape, exit, false);
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[0].event_type, EventType::Move);
  EXPECT_EQ(both[1].event_type, EventType::HoverExit);
}

TEST(PassedPenEvents, KeepsItsEventsInOrderUpToItsCapacity) {
  PassedPenEvents passed;
  EXPECT_TRUE(passed.empty());
  // Pushes one event more than fits. With the capacity of 3, the fourth is dropped and the first
  // three stay, so a new capacity also needs a new list of expected ticks.
  for (std::uint32_t tick = 1; tick <= PassedPenEvents::capacity + 1; ++tick) {
    auto event = pencil(EventType::Move, 0.5F, 0.5F);
    event.tick = tick;
    passed.push_back(event);
  }
  ASSERT_EQ(passed.size(), PassedPenEvents::capacity);
  std::vector<std::uint32_t> ticks;
  for (const auto& event : passed)
    ticks.push_back(event.tick);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(DispatchFinger, TouchMovesTheCursorAndClutchDrawsUntilReleased) {
  InputState state;
  FingerOptions options;
  protocol::PenEvent down;
  down.event_type = EventType::TipDown;
  down.x = 0.5F;
  down.y = 0.5F;
  (void)injector::set_clutch(state.finger, true);
  const auto commands = dispatch_finger(state, down, one_display, injector::ScreenPoint{300, 300}, options);
  // Searches the whole list because the button press need not be the first command of the touch.
  EXPECT_NE(
      std::find_if(commands.begin(), commands.end(), [](const auto& c) { return c.kind == CommandKind::LeftDown; }),
      commands.end());
  EXPECT_TRUE(input_held(state));
  // Releasing clears the held state and also returns commands; the caller has to send them on, or
  // the button would stay down on the desktop.
  const auto released = release_all_input(state, one_display);
  EXPECT_FALSE(input_held(state));
  EXPECT_FALSE(released.empty());
}

TEST(DispatchFinger, ScrollIsSwallowedWhenDisabled) {
  InputState state;
  FingerOptions options;
  options.scroll_enabled = false;
  protocol::PenEvent begin;
  begin.event_type = EventType::FingerScrollBegin;
  begin.y = 0.2F;
  protocol::PenEvent scroll = begin;
  scroll.event_type = EventType::FingerScroll;
  scroll.y = 0.6F;
  (void)dispatch_finger(state, begin, one_display, std::nullopt, options);
  EXPECT_TRUE(dispatch_finger(state, scroll, one_display, std::nullopt, options).empty());
  options.scroll_enabled = true;
  // A fresh state keeps the earlier, swallowed scroll from affecting the distance of this one.
  InputState enabled;
  (void)dispatch_finger(enabled, begin, one_display, std::nullopt, options);
  const auto wheel = dispatch_finger(enabled, scroll, one_display, std::nullopt, options);
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(wheel[0].kind, CommandKind::Wheel);
}

} // namespace
} // namespace tessaline::core
