/*
 * Checks the trackpad-style pointer: finger_pointer_step takes the travel since the last sample,
 * scales it to pixels, speeds it up and adds it to a cursor kept with fractions. A touch starts
 * from the Windows cursor passed in, continues from the pointer's own cursor, and forgets its
 * state when it ends. A result of nullopt means the cursor is not to be moved; samples refused
 * during a touch must leave the pointer exactly as it was, so that the next good one is measured
 * from the last good one.
 */
#include "injector/finger_pointer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/case_name.hpp"

namespace tessaline::injector {
namespace {

using T = SampleKind;
using Layout = std::vector<DisplayBounds>;

const Layout kSingle = {{0, 0, 1920, 1080, 96}};
// Same size as kSingle with twice the DPI, which doubles the cursor's travel.
const Layout kHighDpi = {{0, 0, 1920, 1080, 192}};
// One iPad unit counts as one pixel, so distances in the tests can be read as pixels.
constexpr PenScale kUnitScale{1.0, 1.0};

FingerEvent at(T type, double x, double y, std::uint32_t timestamp) {
  return FingerEvent{.type = type, .flags = 0, .timestamp = timestamp, .x = x, .y = y};
}

// A pointer whose touch began at iPad position (100, 100), time `start`, with the cursor at pixel (500, 500).
FingerPointer started(std::uint32_t start = 100, const Layout& displays = kSingle) {
  FingerPointer pointer;
  // The cursor is stored at the centre of its pixel, 500.5, the base that the expected values
  // below add to. This has to be EXPECT: gtest's ASSERT macros return without a value and so do
  // not compile in a function that returns one.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::HoverEnter, 100, 100, start), kUnitScale, ScreenPoint{500, 500},
                                displays, 1.0),
            (ScreenPoint{500, 500}));
  return pointer;
}

struct GainCase {
  const char* what;
  Layout displays;
  double dx;        // iPad units, scale 1: pixels
  std::uint32_t dt; // milliseconds
  double speed;     // the setting
  double moved;     // expected cursor travel in pixels
};

// The gain is 1 + speed / 900, capped at 2.75. For 4.5 px in 8 ms the speed is 562.5 px/s, the
// gain 1.625 and the travel 4.5 * 1.625 = 7.3125. The DPI factor and the speed setting multiply
// that result and do not feed back into the gain: 192 DPI gives 7.3125 * 2 = 14.625.
const GainCase kGainCases[] = {
    // 562.5 px/s: gain 1.625.
    {"4.5 px in 8 ms", kSingle, 4.5, 8, 1.0, 7.3125},
    {"same on a 192-DPI display", kHighDpi, 4.5, 8, 1.0, 14.625},
    {"speed setting 2", kSingle, 4.5, 8, 2.0, 14.625},
    {"speed setting clamped to 3", kSingle, 4.5, 8, 10.0, 21.9375},
    {"speed setting clamped to 0.5", kSingle, 4.5, 8, 0.1, 3.65625},
    {"non-finite speed setting counts as 1", kSingle, 4.5, 8, std::numeric_limits<double>::quiet_NaN(), 7.3125},
    // Same timestamp: 1/120 s, 540 px/s, gain 1.6.
    {"same timestamp", kSingle, 4.5, 0, 1.0, 7.2},
    // 1 ms is below the 1/240 s floor: 1080 px/s, gain 2.2.
    {"one millisecond", kSingle, 4.5, 1, 1.0, 9.9},
    // 12500 px/s: the gain stops at 2.75.
    {"fast stroke", kSingle, 100.0, 8, 1.0, 275.0},
    // At rest the gain is 1.
    {"slow stroke", kSingle, 1.0, 1000, 1.0, 1.0011111111111111},
};

class FingerGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(FingerGain, MovesByTheAcceleratedDistance) {
  const GainCase& c = GetParam();
  FingerPointer pointer = started(100, c.displays);
  // The Windows cursor passed here, (0, 0), must have no effect, since the touch already has a
  // cursor of its own.
  const auto pixel = finger_pointer_step(pointer, at(T::Move, 100 + c.dx, 100, 100 + c.dt), kUnitScale,
                                         ScreenPoint{0, 0}, c.displays, c.speed);
  // ASSERT, because the pixel is dereferenced below.
  ASSERT_TRUE(pixel);
  EXPECT_NEAR(pointer.cursor_x, 500.5 + c.moved, 1e-9) << c.what;
  EXPECT_DOUBLE_EQ(pointer.cursor_y, 500.5);
  // The pixel is the cursor with its fraction cut off: 500.5 + 7.3125 = 507.8125 gives 507. The
  // fraction stays in cursor_x for the next sample.
  EXPECT_EQ(pixel->x, static_cast<std::int32_t>(500.5 + c.moved));
  EXPECT_EQ(pointer.last_time, 100 + c.dt);
  EXPECT_DOUBLE_EQ(pointer.last_x, 100 + c.dx);
}

INSTANTIATE_TEST_SUITE_P(Cases, FingerGain, ::testing::ValuesIn(kGainCases),
                         ::tessaline::testing::NamedAfter<&GainCase::what>{});

TEST(FingerPointer, ThePartsExampleMovesSevenPointThreeOneTwoFivePixels) {
  FingerPointer pointer = started();
  // No Windows cursor is needed once the touch has started.
  ASSERT_EQ(finger_pointer_step(pointer, at(T::Move, 104.5, 100, 108), kUnitScale, std::nullopt, kSingle, 1.0),
            (ScreenPoint{507, 500}));
  EXPECT_DOUBLE_EQ(pointer.cursor_x, 507.8125);
}

TEST(FingerPointer, ScaleFactorsTurnIPadUnitsIntoPixels) {
  FingerPointer pointer;
  const PenScale scale{1000.0, 500.0};
  finger_pointer_step(pointer, at(T::HoverEnter, 0.25, 0.25, 0), scale, ScreenPoint{100, 100}, kSingle, 1.0);
  // 1 px right and 1 px down in a second: gain just above 1.
  ASSERT_TRUE(finger_pointer_step(pointer, at(T::Move, 0.251, 0.252, 1000), scale, std::nullopt, kSingle, 1.0));
  // Each axis has its own scale: 0.001 * 1000 and 0.002 * 500 are both 1 px. The speed comes from
  // the diagonal, sqrt(2) px in one second, and the one gain applies to both axes.
  const double gain = 1.0 + std::sqrt(2.0) / 900.0;
  EXPECT_NEAR(pointer.cursor_x, 100.5 + gain, 1e-9);
  EXPECT_NEAR(pointer.cursor_y, 100.5 + gain, 1e-9);
}

TEST(FingerPointer, TheFirstMoveOfATouchStartsFromTheSnappedWindowsCursor) {
  FingerPointer pointer;
  // The cursor sits left of the only display: the trackpad picks it up at the nearest pixel.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::Move, 10, 10, 5), kUnitScale, ScreenPoint{-40, 300}, kSingle, 1.0),
            (ScreenPoint{0, 300}));
  EXPECT_TRUE(pointer.cursor_valid);
  // The centre of pixel 0. The next step adds 2 px in one second with a gain of 1 + 2 / 900, so
  // the cursor reaches about 2.504 and the pixel is 2.
  EXPECT_DOUBLE_EQ(pointer.cursor_x, 0.5);
  EXPECT_DOUBLE_EQ(pointer.cursor_y, 300.5);
  // The next Move continues from there, not from the cursor passed in.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::Move, 12, 10, 1005), kUnitScale, ScreenPoint{900, 900}, kSingle, 1.0),
            (ScreenPoint{2, 300}));
}

TEST(FingerPointer, WithoutAWindowsCursorAStartMovesNothing) {
  FingerPointer pointer;
  EXPECT_EQ(finger_pointer_step(pointer, at(T::Move, 10, 10, 5), kUnitScale, std::nullopt, kSingle, 1.0), std::nullopt);
  // The start failed as a whole: neither a pixel nor a cursor may be left behind for later samples
  // to build on.
  EXPECT_FALSE(pointer.pixel_valid);
  EXPECT_FALSE(pointer.cursor_valid);
  // Nor with no display to put it on.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::HoverEnter, 10, 10, 6), kUnitScale, ScreenPoint{1, 1}, {}, 1.0),
            std::nullopt);
}

TEST(FingerPointer, HoverEnterAlwaysRestartsFromTheWindowsCursor) {
  FingerPointer pointer = started();
  // Moves the pointer's own cursor away from (500, 500), so the restart below cannot be mistaken
  // for a continuation.
  finger_pointer_step(pointer, at(T::Move, 150, 100, 200), kUnitScale, std::nullopt, kSingle, 1.0);
  EXPECT_EQ(finger_pointer_step(pointer, at(T::HoverEnter, 10, 10, 300), kUnitScale, ScreenPoint{42, 43}, kSingle, 1.0),
            (ScreenPoint{42, 43}));
  EXPECT_DOUBLE_EQ(pointer.cursor_x, 42.5);
  // The finger's reference restarts too, so the jump from 150 to 10 is not counted as travel.
  EXPECT_DOUBLE_EQ(pointer.last_x, 10);
}

TEST(FingerPointer, TipDownKeepsTheTrackpadCursor) {
  FingerPointer pointer = started();
  // The finger lands 200 units away on both axes, yet the cursor stays: TipDown takes the new
  // position and time as the reference for the next travel and adds no distance.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::TipDown, 300, 300, 150), kUnitScale, ScreenPoint{9, 9}, kSingle, 1.0),
            (ScreenPoint{500, 500}));
  EXPECT_DOUBLE_EQ(pointer.last_x, 300);
  EXPECT_EQ(pointer.last_time, 150u);
  // Without a trackpad cursor it starts from the Windows one.
  FingerPointer fresh;
  EXPECT_EQ(finger_pointer_step(fresh, at(T::TipDown, 300, 300, 150), kUnitScale, ScreenPoint{9, 9}, kSingle, 1.0),
            (ScreenPoint{9, 9}));
}

TEST(FingerPointer, StaleSamplesAreIgnored) {
  FingerPointer pointer = started(100);
  const FingerPointer before = pointer;
  // The time stamp is 1 ms older than the touch's start, so the sample is dropped although its
  // position is valid.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::Move, 200, 200, 99), kUnitScale, ScreenPoint{1, 1}, kSingle, 1.0),
            std::nullopt);
  EXPECT_EQ(finger_pointer_step(pointer, at(T::TipDown, 200, 200, 50), kUnitScale, ScreenPoint{1, 1}, kSingle, 1.0),
            std::nullopt);
  // Position and time are untouched as well, so later samples are still measured from the touch's
  // start.
  EXPECT_EQ(pointer, before);
}

TEST(FingerPointer, AStaleTipUpStillEndsTheTouchWhereTheCursorIs) {
  FingerPointer pointer = started(100);
  // An end must not be lost, so a late TipUp is accepted. Its position is ignored, and the result
  // is the pixel the cursor already has.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::TipUp, 0, 0, 60), kUnitScale, ScreenPoint{1, 1}, kSingle, 1.0),
            (ScreenPoint{500, 500}));
  EXPECT_FALSE(pointer.has_last);
  EXPECT_FALSE(pointer.has_time);
  EXPECT_FALSE(pointer.pixel_valid);
  EXPECT_FALSE(pointer.cursor_valid);
}

TEST(FingerPointer, TimestampsWrapAt32Bits) {
  // This start lies 4 ms before the 32-bit counter wraps to 0.
  FingerPointer pointer = started(0xFFFFFFFCu);
  // 0xFFFFFFFC to 4 is 8 ms later, not a stale sample.
  ASSERT_EQ(finger_pointer_step(pointer, at(T::Move, 104.5, 100, 4), kUnitScale, std::nullopt, kSingle, 1.0),
            (ScreenPoint{507, 500}));
  // The same travel and the same 8 ms as without the wrap give the same result. Compared as plain
  // numbers, 4 would look older than 0xFFFFFFFC.
  EXPECT_DOUBLE_EQ(pointer.cursor_x, 507.8125);
}

TEST(FingerPointer, TipUpMovesOnceMoreThenForgetsTheTouch) {
  FingerPointer pointer = started();
  // This TipUp is newer than the start, so its travel counts before the state is cleared.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::TipUp, 104.5, 100, 108), kUnitScale, std::nullopt, kSingle, 1.0),
            (ScreenPoint{507, 500}));
  EXPECT_FALSE(pointer.has_last);
  EXPECT_FALSE(pointer.pixel_valid);
  // The next touch picks the Windows cursor up again.
  EXPECT_EQ(finger_pointer_step(pointer, at(T::Move, 0, 0, 0), kUnitScale, ScreenPoint{7, 8}, kSingle, 1.0),
            (ScreenPoint{7, 8}));
}

TEST(FingerPointer, HoverExitAndCancelEndAtTheTrackpadPixel) {
  for (T type : {T::HoverExit, T::Cancel}) {
    FingerPointer pointer = started();
    // Time stamp 1 is older than the start at 100, and the position is far off; neither matters
    // for an event that ends the touch.
    EXPECT_EQ(finger_pointer_step(pointer, at(type, 0, 0, 1), kUnitScale, ScreenPoint{3, 3}, kSingle, 1.0),
              (ScreenPoint{500, 500}));
    EXPECT_FALSE(pointer.pixel_valid);
    // Without a trackpad pixel: the Windows cursor, snapped.
    EXPECT_EQ(finger_pointer_step(pointer, at(type, 0, 0, 1), kUnitScale, ScreenPoint{3000, 3}, kSingle, 1.0),
              (ScreenPoint{1919, 3}));
    // With neither a trackpad pixel nor a Windows cursor there is no place to report.
    EXPECT_EQ(finger_pointer_step(pointer, at(type, 0, 0, 1), kUnitScale, std::nullopt, kSingle, 1.0), std::nullopt);
  }
}

TEST(FingerPointer, TheCursorStopsAtTheDesktopsEdge) {
  FingerPointer pointer = started();
  ASSERT_EQ(finger_pointer_step(pointer, at(T::Move, 100, -5000, 1100), kUnitScale, std::nullopt, kSingle, 1.0),
            (ScreenPoint{500, 0}));
  EXPECT_TRUE(pointer.cursor_valid);
  // The cursor is held at the centre of the top row and the overshoot is dropped, so a finger that
  // turns back moves it at once.
  EXPECT_DOUBLE_EQ(pointer.cursor_y, 0.5);
}

TEST(FingerPointer, UnusablePositionsAndScalesMoveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    PenScale scale;
  };
  // Not-a-number, infinity, and scales that are zero, negative or not a number. The time stamp,
  // 200, is valid, so the position or the scale is the reason for refusing.
  for (const Case& c : {Case{nan, 1, kUnitScale}, Case{1, inf, kUnitScale}, Case{1, 1, {0.0, 1.0}},
                        Case{1, 1, {1.0, -1.0}}, Case{1, 1, {nan, 1.0}}}) {
    FingerPointer pointer = started();
    const FingerPointer before = pointer;
    EXPECT_EQ(finger_pointer_step(pointer, at(T::Move, c.x, c.y, 200), c.scale, ScreenPoint{1, 1}, kSingle, 1.0),
              std::nullopt);
    EXPECT_EQ(pointer, before);
  }
}

TEST(FingerPointer, OtherEventTypesMoveNothing) {
  for (T type : {T::PencilButton, T::PencilDoubleTap, T::PencilBarrelRoll, T::FingerScrollBegin, T::FingerScroll,
                 T::FingerScrollEnd}) {
    FingerPointer pointer = started();
    const FingerPointer before = pointer;
    EXPECT_EQ(finger_pointer_step(pointer, at(type, 0.5, 0.5, 200), kUnitScale, ScreenPoint{1, 1}, kSingle, 1.0),
              std::nullopt);
    EXPECT_EQ(pointer, before);
  }
}

TEST(FingerEvent, ATapIsAHoverExitWithFlagsExactly0x40) {
  EXPECT_TRUE(is_finger_tap({.type = T::HoverExit, .flags = 0x40}));
  // The flags are compared as a whole: 0x41 contains the 0x40 bit and still is no tap.
  EXPECT_FALSE(is_finger_tap({.type = T::HoverExit, .flags = 0x41}));
  EXPECT_FALSE(is_finger_tap({.type = T::HoverExit, .flags = 0}));
  EXPECT_FALSE(is_finger_tap({.type = T::Cancel, .flags = 0x40}));
}

} // namespace
} // namespace tessaline::injector
