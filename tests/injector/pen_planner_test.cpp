/*
 * Checks the planner that turns pen samples into injector commands without touching a desktop.
 * Each call takes the session state, the settings, a sample and an optional pixel, updates the
 * state and returns the commands in the order they must run. The state remembers whether the
 * device was requested, whether the pen touches, and the last and contact points, so the result
 * depends on earlier samples. Further tests cover planning from unmapped positions and closing a
 * session.
 */
#include "injector/pen_planner.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "injector/key_chord.hpp"

namespace tessaline::injector {
namespace {

using T = SampleKind;

// The sample's own position stays zero because plan_pen takes the mapped pixel as a separate
// argument.
PenEventInput event(T type, std::uint8_t flags = 0, float force = 0.5F) {
  // Altitude 0 and azimuth 0 give tilt (90, 0), so the tilt values show in every command below.
  return PenEventInput{.type = type, .flags = flags, .x = 0, .y = 0, .force = force, .altitude = 0, .azimuth = 0};
}

constexpr float kHalf = 0.25F; // force 0.5 with gamma 2

TEST(PenPlanner, FirstMoveOfASessionEnsuresTheDeviceThenHovers) {
  PenState state;
  // The device command comes first because the hover needs a device. The state then records it as
  // ready, so the second move plans a hover alone.
  EXPECT_EQ(plan_pen(state, {.gamma = 2.0F}, ScreenPoint{10, 20}, event(T::Move)),
            (CommandList{ensure_pen_device_command(), pen_hover_command(90, 0, 10, 20)}));
  EXPECT_TRUE(state.device_ready);
  EXPECT_EQ(state.last_point, (ScreenPoint{10, 20}));
  EXPECT_EQ(plan_pen(state, {.gamma = 2.0F}, ScreenPoint{11, 20}, event(T::Move)),
            (CommandList{pen_hover_command(90, 0, 11, 20)}));
}

// One state runs through the whole stroke. The same Move sample plans a move here, not a hover,
// because the earlier TipDown set the contact.
TEST(PenPlanner, StrokePlansDownMovesAndUp) {
  PenState state;
  const PenSettings settings{.gamma = 2.0F};
  CommandList all;
  const std::vector<std::pair<T, ScreenPoint>> steps{
      {T::TipDown, {100, 100}}, {T::Move, {101, 102}}, {T::Move, {103, 104}}, {T::TipUp, {103, 104}}};
  for (const auto& [type, at] : steps) {
    auto list = plan_pen(state, settings, at, event(type));
    all.insert(all.end(), list.begin(), list.end());
  }
  EXPECT_EQ(all, (CommandList{ensure_pen_device_command(), pen_down_command(kHalf, 90, 0, 100, 100),
                              pen_move_command(kHalf, 90, 0, 101, 102), pen_move_command(kHalf, 90, 0, 103, 104),
                              pen_up_command(kHalf, 90, 0, 103, 104)}));
  // Both flags must clear on lift; otherwise the next Move would continue a stroke that has ended.
  EXPECT_FALSE(state.in_contact);
  EXPECT_FALSE(state.contact_valid);
}

// Except for a tip up, which brings its own position, a stroke ends where the pen last touched.
// Lifting at the new pixel would draw a stray segment to it, here from (5, 6) to (50, 60).
TEST(PenPlanner, LiftsHappenAtTheLastContactPoint) {
  struct Case {
    const char* name;
    PenEventInput input;
    std::optional<ScreenPoint> pixel;
    CommandList expected;
  };
  // The point after the lift varies. Hover enter has no pixel and falls back to the last point (7,
  // 8), hover exit ignores the pixel it is given, and the click goes to the new pixel.
  const std::vector<Case> cases{
      {"hover bit while touching",
       event(T::Move, PEN_FLAG_HOVERING),
       ScreenPoint{50, 60},
       {pen_up_command(1.0F, 90, 0, 5, 6), pen_hover_command(90, 0, 50, 60)}},
      {"cancel", event(T::Cancel), ScreenPoint{50, 60}, {pen_up_command(1.0F, 90, 0, 5, 6)}},
      {"hover enter",
       event(T::HoverEnter),
       std::nullopt,
       {pen_up_command(1.0F, 90, 0, 5, 6), pen_hover_command(90, 0, 7, 8)}},
      {"hover exit uses the last point",
       event(T::HoverExit),
       ScreenPoint{50, 60},
       {pen_up_command(1.0F, 90, 0, 5, 6), pen_leave_command(7, 8)}},
      {"tip up lifts where it is told", event(T::TipUp), ScreenPoint{50, 60}, {pen_up_command(1.0F, 90, 0, 50, 60)}},
      {"squeeze bound to right click",
       event(T::PencilButton),
       ScreenPoint{50, 60},
       {pen_up_command(1.0F, 90, 0, 5, 6), barrel_click_command(50, 60)}},
  };
  for (const auto& c : cases) {
    // The last point and the contact point differ on purpose, so a plan that mixes them up fails.
    PenState state{.last_point = ScreenPoint{7, 8},
                   .contact_valid = true,
                   .contact_point = {5, 6},
                   .device_ready = true,
                   .in_contact = true};
    // The sample is rebuilt with force 1, which is why the expected lifts carry pressure 1.0 and
    // not the helper's default.
    EXPECT_EQ(plan_pen(state, {.gamma = 1.0F, .squeeze_action = 0}, c.pixel,
                       PenEventInput{c.input.type, c.input.flags, 0, 0, 1.0F, 0, 0}),
              c.expected)
        << c.name;
    EXPECT_FALSE(state.in_contact) << c.name;
  }
}

// Without a pixel and without a remembered point there is nowhere to act, so a fresh session only
// asks for the device.
TEST(PenPlanner, EventsWithoutAPositionPlanOnlyTheDevice) {
  for (auto type :
       {T::Move, T::TipDown, T::PencilButton, T::PencilDoubleTap, T::TipUp, T::HoverEnter, T::Cancel, T::HoverExit}) {
    PenState state;
    EXPECT_EQ(plan_pen(state, {}, std::nullopt, event(type)), (CommandList{ensure_pen_device_command()})) << int(type);
    EXPECT_EQ(state.last_point, std::nullopt);
  }
  // These kinds are not pen input for the planner: even with a valid pixel they plan nothing and
  // do not request the device.
  for (auto type : {T::PencilBarrelRoll, T::FingerScrollBegin, T::FingerScroll, T::FingerScrollEnd}) {
    PenState state;
    EXPECT_TRUE(plan_pen(state, {}, ScreenPoint{1, 1}, event(type)).empty()) << int(type);
    EXPECT_FALSE(state.device_ready);
  }
}

// Leaving happens where the pen was last seen. The pixel passed with the exit is neither used in
// the command nor stored.
TEST(PenPlanner, HoverExitNeverTakesTheNewPoint) {
  PenState state{.last_point = ScreenPoint{7, 8}, .device_ready = true};
  EXPECT_EQ(plan_pen(state, {}, ScreenPoint{50, 60}, event(T::HoverExit)), (CommandList{pen_leave_command(7, 8)}));
  EXPECT_EQ(state.last_point, (ScreenPoint{7, 8}));
}

// Actions 0 and 1 are clicks and need the pen lifted first, 2 to 9 are shortcut keys, and 10 is a
// placeholder. Values beyond the table, such as 11 and 200, act like action 0. The second argument
// of the shortcut commands runs from 0 to 6, the range that the shortcut key table accepts.
TEST(PenPlanner, ActionTable) {
  struct Case {
    std::uint8_t action;
    CommandList touching; // planned while the pen touches at (5, 6), event at (50, 60)
  };
  const auto lift = pen_up_command(0.5F, 90, 0, 5, 6);
  const std::vector<Case> cases{
      {0, {lift, barrel_click_command(50, 60)}},
      {1, {lift, middle_click_command(50, 60)}},
      {2, {shortcut_key_command(MODIFIER_CTRL, 0)}},
      {3, {shortcut_key_command(MODIFIER_CTRL | MODIFIER_SHIFT, 0)}},
      {4, {shortcut_key_command(0, 1)}},
      {5, {shortcut_key_command(0, 2)}},
      {6, {shortcut_key_command(0, 3)}},
      {7, {shortcut_key_command(0, 4)}},
      {8, {shortcut_key_command(MODIFIER_CTRL, 5)}},
      {9, {shortcut_key_command(MODIFIER_CTRL, 6)}},
      {10, {binding_placeholder_command()}},
      {11, {lift, barrel_click_command(50, 60)}},
      {200, {lift, barrel_click_command(50, 60)}},
  };
  for (const auto& c : cases) {
    for (auto type : {T::PencilButton, T::PencilDoubleTap}) {
      PenState state{.last_point = ScreenPoint{5, 6},
                     .contact_valid = true,
                     .contact_point = {5, 6},
                     .device_ready = true,
                     .in_contact = true};
      // The gesture not under test is bound to action 4, so reading the wrong setting gives a
      // different plan for the other actions.
      const PenSettings settings{.gamma = 1.0F,
                                 .squeeze_action = type == T::PencilButton ? c.action : std::uint8_t{4},
                                 .double_tap_action = type == T::PencilDoubleTap ? c.action : std::uint8_t{4}};
      EXPECT_EQ(plan_pen(state, settings, ScreenPoint{50, 60}, event(type)), c.touching)
          << "action " << int(c.action) << " type " << int(type);
      // Key actions leave the stroke going; clicks end it.
      EXPECT_EQ(state.in_contact, c.touching.size() == 1) << int(c.action);
    }
  }
}

TEST(PenPlanner, PressureAndTiltComeFromTheSample) {
  // With the device already marked ready, the plan holds the down command alone and can be read at
  // index 0.
  PenState state{.device_ready = true};
  // Force 0.5 with gamma 2 gives 0.25, and an altitude of half pi is an upright pen, so both tilts
  // are zero.
  const auto list = plan_pen(state, {.gamma = 2.0F}, ScreenPoint{3, 4},
                             PenEventInput{T::TipDown, 0, 0, 0, 0.5F, std::numbers::pi_v<float> / 2, 0});
  ASSERT_EQ(list.size(), 1u);
  const auto values = pen_contact_values(list[0]);
  EXPECT_FLOAT_EQ(values.pressure, 0.25F);
  EXPECT_EQ(values.tilt_x, 0);
  EXPECT_EQ(values.tilt_y, 0);
}

} // namespace
} // namespace tessaline::injector

namespace tessaline::injector {
namespace {

// Position (1, 1) maps to -1920 + 1919 = -1 and 1079, the last pixel of a display left of the
// origin.
TEST(PenPlanner, AbsolutePlanningMapsThePositionAndDropsPointsOutsideTheRegion) {
  const Mapping mapping{.ipad_region = {0, 0, 1, 1}, .display_region = {0, 0, 1, 1}, .bounds = {-1920, 0, 1920, 1080}};
  PenState state;
  auto at = [](float x, float y) {
    return PenEventInput{.type = SampleKind::Move, .flags = 0, .x = x, .y = y, .force = 0, .altitude = 0, .azimuth = 0};
  };
  EXPECT_EQ(plan_pen_absolute(state, {}, mapping, at(1, 1)),
            (CommandList{ensure_pen_device_command(), pen_hover_command(90, 0, -1, 1079)}));
  // At x 1.01 the sample maps to no pixel. It plans nothing and leaves the last point alone, so a
  // later fallback still uses a position inside the region.
  EXPECT_TRUE(plan_pen_absolute(state, {}, mapping, at(1.01F, 0.5F)).empty());
  EXPECT_EQ(state.last_point, (ScreenPoint{-1, 1079}));
}

// Closing works backwards through what the session opened: lift if touching, leave if a last point
// is known, then release the device. Points are pulled into the nearest display area, so (-5, 40)
// becomes (0, 40) and (2000, 50) becomes (1919, 50). Without a valid contact point the lift uses
// the last point. The lift carries zero pressure and tilt because no sample supplies them.
TEST(PenPlanner, EndingASessionLiftsLeavesAndReleasesAtSnappedPoints) {
  const std::vector<DisplayBounds> displays{{0, 0, 1920, 1080, 96}};
  struct Case {
    const char* name;
    PenState state;
    CommandList expected;
  };
  const std::vector<Case> cases{
      {"touching",
       {.last_point = ScreenPoint{2000, 50},
        .contact_valid = true,
        .contact_point = {-5, 40},
        .device_ready = true,
        .in_contact = true},
       {pen_up_command(0, 0, 0, 0, 40), pen_leave_command(1919, 50), release_pen_device_command()}},
      {"touching without a contact point",
       {.last_point = ScreenPoint{10, 20},
        .contact_valid = false,
        .contact_point = {},
        .device_ready = true,
        .in_contact = true},
       {pen_up_command(0, 0, 0, 10, 20), pen_leave_command(10, 20), release_pen_device_command()}},
      {"hovering",
       {.last_point = ScreenPoint{10, 20},
        .contact_valid = false,
        .contact_point = {},
        .device_ready = true,
        .in_contact = false},
       {pen_leave_command(10, 20), release_pen_device_command()}},
      {"device only",
       {.last_point = std::nullopt,
        .contact_valid = false,
        .contact_point = {},
        .device_ready = true,
        .in_contact = false},
       {release_pen_device_command()}},
      {"nothing planned yet", {}, {}},
  };
  // Copies each case because ending the session resets the state in place, and the table is const.
  for (auto c : cases) {
    EXPECT_EQ(end_pen_session(c.state, displays), c.expected) << c.name;
    // The reset to a default state lets the next session request its device again.
    EXPECT_EQ(c.state, PenState{}) << c.name;
  }
  PenState touching{.last_point = ScreenPoint{1, 1},
                    .contact_valid = true,
                    .contact_point = {1, 1},
                    .device_ready = true,
                    .in_contact = true};
  // With no displays, the lift and leave are left out although the pen is touching, but the device
  // is still released.
  EXPECT_EQ(end_pen_session(touching, {}), (CommandList{release_pen_device_command()})); // nowhere to snap to
}

} // namespace
} // namespace tessaline::injector
