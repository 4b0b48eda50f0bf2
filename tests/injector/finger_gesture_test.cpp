/*
 * Checks how finger samples turn into mouse commands, with the state carried from call to call in
 * a FingerGesture. Without the clutch a touch just moves the cursor; with it, the touch also holds
 * the left button, and the functions that end a touch must hand back a release. Command lists are
 * compared in order, since pressing before or after a move decides where a stroke starts. The
 * tests also read the gesture's fields, because those decide what the next call returns.
 */
#include "injector/finger_gesture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/case_name.hpp"

namespace tessaline::injector {
namespace {

using T = SampleKind;

// One display of 1920 by 1080 at the origin, so the last pixel column is 1919 and the last row
// 1079.
const std::vector<DisplayBounds> kSingle = {{0, 0, 1920, 1080, 96}};
constexpr ScreenPoint kP{10, 20};
constexpr ScreenPoint kQ{30, 40};

FingerEvent event(T type) { return FingerEvent{.type = type}; }

// The pixel is the cursor position already worked out for this sample; the event itself carries
// nothing but its type. The tap setting matters on the sample that begins a touch.
CommandList step(FingerGesture& gesture, T type, ScreenPoint pixel, bool tap_enabled = true) {
  return finger_gesture_step(gesture, event(type), pixel, tap_enabled);
}

TEST(FingerGesture, AFingerOnItsOwnOnlyMovesTheCursor) {
  FingerGesture gesture;
  EXPECT_EQ(step(gesture, T::HoverEnter, kP), (CommandList{mouse_move_command(10, 20)}));
  EXPECT_TRUE(gesture.touching);
  EXPECT_TRUE(gesture.entered);
  EXPECT_EQ(step(gesture, T::Move, kQ), (CommandList{mouse_move_command(30, 40)}));
  EXPECT_EQ(gesture.point, kQ);
  // The last sample still moves the cursor before the touch and its point are forgotten.
  EXPECT_EQ(step(gesture, T::TipUp, kP), (CommandList{mouse_move_command(10, 20)}));
  EXPECT_FALSE(gesture.touching);
  EXPECT_FALSE(gesture.has_point);
}

TEST(FingerGesture, WithTheClutchATouchDrawsWithTheLeftButton) {
  FingerGesture gesture;
  EXPECT_TRUE(set_clutch(gesture, true).empty());
  // The button goes down before the move.
  EXPECT_EQ(step(gesture, T::TipDown, kP), (CommandList{left_down_command(10, 20), mouse_move_command(10, 20)}));
  EXPECT_TRUE(gesture.button_held);
  EXPECT_TRUE(gesture.drawing);
  // The button is already down, so further samples are plain moves and do not press again.
  EXPECT_EQ(step(gesture, T::Move, kQ), (CommandList{mouse_move_command(30, 40)}));
  EXPECT_EQ(step(gesture, T::TipUp, kP), (CommandList{mouse_move_command(10, 20), move_and_release_command(10, 20)}));
  EXPECT_FALSE(gesture.button_held);
  // The clutch outlives the touch, so the next touch draws too.
  EXPECT_TRUE(gesture.clutch);
}

TEST(FingerGesture, AMoveStartsATouchAndPressesTheButtonFirstUnderTheClutch) {
  FingerGesture gesture;
  set_clutch(gesture, true);
  EXPECT_EQ(step(gesture, T::Move, kP), (CommandList{left_down_command(10, 20), mouse_move_command(10, 20)}));
  EXPECT_TRUE(gesture.touching);
  // A Move can begin a touch, but entered stays false because no HoverEnter came.
  EXPECT_FALSE(gesture.entered);
}

TEST(FingerGesture, HoverEnterUnderTheClutchMovesThenPresses) {
  FingerGesture gesture;
  set_clutch(gesture, true);
  // The order is the reverse of TipDown's: the cursor goes to the new pixel first, then the button
  // is pressed.
  EXPECT_EQ(step(gesture, T::HoverEnter, kP), (CommandList{mouse_move_command(10, 20), left_down_command(10, 20)}));
  // A second HoverEnter releases the held button at its own pixel before starting over.
  EXPECT_EQ(step(gesture, T::HoverEnter, kQ),
            (CommandList{move_and_release_command(30, 40), mouse_move_command(30, 40), left_down_command(30, 40)}));
}

TEST(FingerGesture, EngagingTheClutchMidTouchPressesAtTheCurrentPointAndReleasingLetsGoThere) {
  FingerGesture gesture;
  step(gesture, T::HoverEnter, kP);
  step(gesture, T::Move, kQ);
  // set_clutch gets no pixel, so it presses at the point stored by the last step, kQ, and not
  // where the touch began.
  EXPECT_EQ(set_clutch(gesture, true), (CommandList{left_down_command(30, 40)}));
  EXPECT_TRUE(gesture.drawing);
  EXPECT_TRUE(set_clutch(gesture, true).empty()); // no change
  // Letting the clutch go ends the stroke although the finger is still down.
  EXPECT_EQ(set_clutch(gesture, false), (CommandList{move_and_release_command(30, 40)}));
  EXPECT_FALSE(gesture.button_held);
  // Without a touch engaging only records the clutch.
  FingerGesture idle;
  EXPECT_TRUE(set_clutch(idle, true).empty());
  EXPECT_TRUE(idle.clutch);
  EXPECT_FALSE(idle.button_held);
}

TEST(FingerGesture, HoverExitAndCancelReleaseAtTheLastPoint) {
  for (T type : {T::HoverExit, T::Cancel}) {
    FingerGesture gesture;
    set_clutch(gesture, true);
    step(gesture, T::TipDown, kP);
    step(gesture, T::Move, kQ);
    // Set by hand to show that both ways of ending a touch clear it.
    gesture.suppress_moves = true;
    // The pixel passed in, kP, is not used: the release lands on (30, 40), the last point the
    // stroke reached.
    EXPECT_EQ(step(gesture, type, kP), (CommandList{move_and_release_command(30, 40)}));
    EXPECT_FALSE(gesture.touching);
    EXPECT_FALSE(gesture.suppress_moves);
    EXPECT_FALSE(gesture.has_point);
  }
}

// One combination of the conditions that can stop a tap from clicking. The clutch is given at two
// moments because a touch that has drawn must not click, even if the clutch has been let go by the
// time the tap arrives.
struct TapCase {
  const char* what;
  bool clutch_at_start; // the clutch is engaged when the touch begins
  bool clutch_at_tap;   // and when the tap arrives
  bool tap_enabled;     // the setting when the touch began
  bool tap_ok;          // the coordinator's re-check
  bool key_held;        // the clutch key is held at the tap
  CommandList expected;
};

// With the clutch engaged the tap ends a stroke, so the result is a release at kP, (10, 20), and
// no click. When the clutch was released in between, set_clutch has already let the button go and
// finish_tap has nothing left to send. When it is engaged late, set_clutch presses at kP and
// finish_tap releases there.
const TapCase kTapCases[] = {
    {"a plain tap clicks", false, false, true, true, false, {left_click_command()}},
    {"taps disabled when the touch began", false, false, false, true, false, {}},
    {"taps disabled since", false, false, true, false, false, {}},
    {"the clutch key held", false, false, true, true, true, {}},
    {"the clutch engaged", true, true, true, true, false, {move_and_release_command(10, 20)}},
    {"drawing, the clutch released since", true, false, true, true, false, {}},
    {"the clutch engaged after the touch began", false, true, true, true, false, {move_and_release_command(10, 20)}},
};

class FingerTap : public ::testing::TestWithParam<TapCase> {};

TEST_P(FingerTap, ClicksOnlyWhenNothingSpeaksAgainstIt) {
  const TapCase& c = GetParam();
  FingerGesture gesture;
  set_clutch(gesture, c.clutch_at_start);
  step(gesture, T::HoverEnter, kP, c.tap_enabled);
  // When the clutch does not change between the two moments, this call does nothing. Commands
  // returned here and by the step above are dropped; the case compares finish_tap's own result.
  set_clutch(gesture, c.clutch_at_tap);
  EXPECT_EQ(finish_tap(gesture, c.tap_ok, c.key_held), c.expected) << c.what;
  // Whatever finish_tap returns, the touch is over and no button stays down.
  EXPECT_FALSE(gesture.touching);
  EXPECT_FALSE(gesture.button_held);
  EXPECT_FALSE(gesture.suppress_moves);
}

INSTANTIATE_TEST_SUITE_P(Cases, FingerTap, ::testing::ValuesIn(kTapCases),
                         ::tessaline::testing::NamedAfter<&TapCase::what>{});

TEST(FingerGesture, ATapWithoutATouchDoesNotClick) {
  FingerGesture gesture;
  EXPECT_TRUE(finish_tap(gesture, true, false).empty());
}

TEST(FingerGesture, EndTouchReleasesAtTheSnappedPointAndSuppressesMoves) {
  FingerGesture gesture;
  set_clutch(gesture, true);
  step(gesture, T::TipDown, ScreenPoint{5000, 20});
  // x = 5000 lies right of the display and is pulled to column 1919; y = 20 is inside and stays.
  EXPECT_EQ(end_touch(gesture, kSingle), (CommandList{move_and_release_command(1919, 20)}));
  EXPECT_TRUE(gesture.suppress_moves);
  EXPECT_FALSE(gesture.touching);
  // Moves no longer start a touch, so the clutch presses nothing.
  EXPECT_EQ(step(gesture, T::Move, kQ), (CommandList{mouse_move_command(30, 40)}));
  EXPECT_FALSE(gesture.touching);
  // The next TipDown starts one again.
  EXPECT_EQ(step(gesture, T::TipDown, kP), (CommandList{left_down_command(10, 20), mouse_move_command(10, 20)}));
  EXPECT_FALSE(gesture.suppress_moves);
}

TEST(FingerGesture, EndTouchWithoutDisplaysReleasesWhereTheCursorIs) {
  FingerGesture gesture;
  set_clutch(gesture, true);
  step(gesture, T::TipDown, kP);
  // With no display there is nothing to snap the point to, so the button is released without a
  // position.
  EXPECT_EQ(end_touch(gesture, {}), (CommandList{release_command()}));
}

TEST(FingerGesture, EndTouchOfAnIdleFingerChangesNothing) {
  FingerGesture gesture;
  EXPECT_TRUE(end_touch(gesture, kSingle).empty());
  EXPECT_FALSE(gesture.suppress_moves);
  // A touch without a button still suppresses moves.
  step(gesture, T::Move, kP);
  // No button was held, so there is nothing to send, yet the touch did end and later moves must
  // not begin a new one.
  EXPECT_TRUE(end_touch(gesture, kSingle).empty());
  EXPECT_TRUE(gesture.suppress_moves);
}

TEST(FingerGesture, EndTouchAndUnclutchLeavesMovesAllowed) {
  FingerGesture gesture;
  set_clutch(gesture, true);
  step(gesture, T::TipDown, kP);
  EXPECT_EQ(end_touch_and_unclutch(gesture, kSingle), (CommandList{move_and_release_command(10, 20)}));
  EXPECT_FALSE(gesture.clutch);
  EXPECT_FALSE(gesture.suppress_moves);
  // Unlike after end_touch, this Move begins a touch again; with the clutch off it presses
  // nothing.
  EXPECT_EQ(step(gesture, T::Move, kQ), (CommandList{mouse_move_command(30, 40)}));
  EXPECT_TRUE(gesture.touching);
}

TEST(FingerGesture, ResetAndReleaseLetTheButtonGo) {
  FingerGesture gesture;
  set_clutch(gesture, true);
  step(gesture, T::TipDown, kP);
  // release_and_forget drops the touch but keeps the clutch, which is why the TipDown below
  // presses again. reset_gesture clears the clutch as well. Both release the button wherever the
  // cursor is.
  EXPECT_EQ(release_and_forget(gesture), (CommandList{release_command()}));
  EXPECT_TRUE(gesture.clutch);
  EXPECT_FALSE(gesture.touching);

  step(gesture, T::TipDown, kP);
  gesture.suppress_moves = true;
  EXPECT_EQ(reset_gesture(gesture), (CommandList{release_command()}));
  EXPECT_FALSE(gesture.clutch);
  EXPECT_FALSE(gesture.suppress_moves);
  EXPECT_FALSE(gesture.touching);
  EXPECT_FALSE(gesture.has_point);
  EXPECT_FALSE(gesture.button_held);
}

TEST(FingerGesture, TapSettingIsTakenWhenTheTouchBegins) {
  FingerGesture gesture;
  step(gesture, T::Move, kP, false);
  EXPECT_FALSE(gesture.tap_allowed);
  step(gesture, T::Move, kQ, true); // the touch goes on; its setting stays
  EXPECT_FALSE(gesture.tap_allowed);
  // HoverEnter begins the touch anew, so the setting is read again here.
  step(gesture, T::HoverEnter, kQ, true);
  EXPECT_TRUE(gesture.tap_allowed);
}

TEST(FingerGesture, OtherEventTypesDoNothing) {
  for (T type : {T::PencilButton, T::PencilDoubleTap, T::FingerScroll}) {
    FingerGesture gesture;
    // A touch is under way first, so that an unwanted change to it would show in the comparison of
    // the whole gesture.
    step(gesture, T::Move, kP);
    const FingerGesture before = gesture;
    EXPECT_TRUE(step(gesture, type, kQ).empty());
    EXPECT_EQ(gesture, before);
  }
}

} // namespace
} // namespace tessaline::injector
