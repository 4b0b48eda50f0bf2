/*
 * Drives move_relative_pen through tables of pen events, comparing the returned screen point and
 * the remembered state after each event. One RelativePenState runs through a whole table, so a row
 * starts from what the row before it left, and the order of the rows is part of the test. The
 * cursor is remembered in fractional pixels and returned in whole ones; the cursor reported by
 * Windows is the starting point when nothing is remembered. Separate tests cover a scale that
 * overflows and the limits on pointer speed.
 */
#include "injector/relative_pen.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tessaline::injector {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using enum SampleKind;

// A 96-dpi display and a 192-dpi one to its right.
const std::vector<DisplayBounds> kDisplays = {{0, 0, 1920, 1080, 96}, {1920, 0, 1280, 1024, 192}};

struct Step {
  const char* what;
  RelativePenEvent event;
  std::optional<ScreenPoint> windows_cursor;
  double speed;
  std::optional<ScreenPoint> expected;
  // Compared after the event; because the state is carried on, it is also the starting state of
  // the next row.
  RelativePenState after;
};

RelativePenState none() { return {}; }
// A remembered stroke with both flags set: the last pen position in iPad units, then the cursor in
// pixels. A cursor taken over from Windows starts at the centre of its pixel, so 100 becomes
// 100.5.
RelativePenState at(double last_x, double last_y, double cx, double cy) { return {true, last_x, last_y, true, cx, cy}; }

// One stroke and its surroundings, with 2 pixels per iPad unit along x and 3 along y.
const Step kStroke[] = {
    {"lift without a stroke moves nothing", {TipUp, 10, 10}, ScreenPoint{100, 100}, 1.0, std::nullopt, none()},
    {"no cursor from Windows: nothing to start from", {TipDown, 10, 10}, std::nullopt, 1.0, std::nullopt, none()},
    {"stroke starts at the Windows cursor",
     {TipDown, 10, 10},
     ScreenPoint{100, 100},
     1.0,
     ScreenPoint{100, 100},
     at(10, 10, 100.5, 100.5)},
    {"moves by the scaled difference",
     {Move, 15, 12},
     std::nullopt,
     1.0,
     ScreenPoint{110, 106},
     at(15, 12, 110.5, 106.5)},
    {"speed multiplies", {Move, 16, 12}, ScreenPoint{0, 0}, 2.0, ScreenPoint{114, 106}, at(16, 12, 114.5, 106.5)},
    {"speed above 3 counts as 3", {Move, 17, 12}, std::nullopt, 10.0, ScreenPoint{120, 106}, at(17, 12, 120.5, 106.5)},
    {"speed below 0.5 counts as 0.5",
     {Move, 17, 13},
     std::nullopt,
     0.1,
     ScreenPoint{120, 108},
     at(17, 13, 120.5, 108.0)},
    {"non-finite speed counts as 1",
     {Move, 18, 13},
     std::nullopt,
     kNaN,
     ScreenPoint{122, 108},
     at(18, 13, 122.5, 108.0)},
    {"button clicks at the cursor",
     {PencilButton, 99, 99},
     ScreenPoint{-40, 50},
     1.0,
     ScreenPoint{0, 50},
     at(18, 13, 122.5, 108.0)},
    {"double tap without a cursor",
     {PencilDoubleTap, 99, 99},
     std::nullopt,
     1.0,
     std::nullopt,
     at(18, 13, 122.5, 108.0)},
    {"other kinds change nothing",
     {PencilBarrelRoll, 99, 99},
     ScreenPoint{1, 1},
     1.0,
     std::nullopt,
     at(18, 13, 122.5, 108.0)},
    {"scroll kinds change nothing",
     {FingerScroll, 99, 99},
     ScreenPoint{1, 1},
     1.0,
     std::nullopt,
     at(18, 13, 122.5, 108.0)},
    {"lift moves, then forgets", {TipUp, 19, 13}, ScreenPoint{5, 5}, 1.0, ScreenPoint{124, 108}, none()},
};

// Expects a scale of 2 on both axes. The density is that of the display the cursor is on before
// the move: 10 units from 1910.5 add 10 * 2 = 20 at 96 dpi, and the next 10 add 10 * 2 * 192 / 96
// = 40. Moving 1000 units down would add 4000 pixels, but y stops at 1023.5, the centre of the
// last row of the right display.
const Step kAcrossDisplays[] = {
    {"hover enters at the Windows cursor",
     {HoverEnter, 0, 0},
     ScreenPoint{1910, 500},
     1.0,
     ScreenPoint{1910, 500},
     at(0, 0, 1910.5, 500.5)},
    {"crosses onto the right display",
     {Move, 10, 0},
     std::nullopt,
     1.0,
     ScreenPoint{1930, 500},
     at(10, 0, 1930.5, 500.5)},
    {"moves twice as far at 192 dpi",
     {Move, 20, 0},
     std::nullopt,
     1.0,
     ScreenPoint{1970, 500},
     at(20, 0, 1970.5, 500.5)},
    {"stops at the desktop's edge",
     {Move, 20, 1000},
     std::nullopt,
     1.0,
     ScreenPoint{1970, 1023},
     at(20, 1000, 1970.5, 1023.5)},
    {"hover exit forgets", {HoverExit, 20, 1000}, ScreenPoint{3, 3}, 1.0, std::nullopt, none()},
    {"cursor outside the desktop is snapped",
     {HoverEnter, 0, 0},
     ScreenPoint{-50, -50},
     1.0,
     ScreenPoint{0, 0},
     at(0, 0, 0.5, 0.5)},
    {"non-finite position forgets", {Move, kNaN, 0}, ScreenPoint{3, 3}, 1.0, std::nullopt, none()},
    {"restarts from Windows after forgetting",
     {Move, 4, 4},
     ScreenPoint{300, 300},
     1.0,
     ScreenPoint{300, 300},
     at(4, 4, 300.5, 300.5)},
    {"a move to nowhere keeps no cursor", {Move, kInf, 4}, std::nullopt, 1.0, std::nullopt, none()},
    {"cancel forgets", {Cancel, 1, 1}, ScreenPoint{3, 3}, 1.0, std::nullopt, none()},
};

void run(const std::vector<Step>& steps, PenScale scale) {
  RelativePenState state;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(move_relative_pen(state, step.event, scale, step.windows_cursor, kDisplays, step.speed), step.expected);
    EXPECT_EQ(state.has_last, step.after.has_last);
    EXPECT_EQ(state.cursor_valid, step.after.cursor_valid);
    // Coordinates count only while their flag is set; what they hold otherwise is left open.
    if (step.after.has_last) {
      EXPECT_DOUBLE_EQ(state.last_x, step.after.last_x);
      EXPECT_DOUBLE_EQ(state.last_y, step.after.last_y);
    }
    if (step.after.cursor_valid) {
      EXPECT_DOUBLE_EQ(state.cursor_x, step.after.cursor_x);
      EXPECT_DOUBLE_EQ(state.cursor_y, step.after.cursor_y);
    }
  }
}

// The rows are worked out for this scale. At speed 0.1, raised to 0.5, one unit down adds 1 * 3 *
// 0.5 = 1.5, so y goes from 106.5 to 108.0. A scale change here means new numbers in the table.
TEST(MoveRelativePen, OneStroke) { run(std::vector<Step>(std::begin(kStroke), std::end(kStroke)), {2.0, 3.0}); }

TEST(MoveRelativePen, AcrossDisplaysOfDifferentDpi) {
  run(std::vector<Step>(std::begin(kAcrossDisplays), std::end(kAcrossDisplays)), {2.0, 2.0});
}

TEST(MoveRelativePen, OverflowingScaleLeavesNoCursor) {
  RelativePenState state = at(0, 0, 10.5, 10.5);
  // 10 * 1e308 is beyond the range of double, so the new cursor is not finite: no point is
  // returned and the cursor is dropped, while the pen position stays remembered.
  EXPECT_EQ(move_relative_pen(state, {Move, 10, 0}, {1e308, 1}, std::nullopt, kDisplays, 3.0), std::nullopt);
  EXPECT_TRUE(state.has_last);
  EXPECT_FALSE(state.cursor_valid);
}

TEST(NormalizePointerSpeed, ClampsAndReplacesNonFinite) {
  // Infinity gives the neutral 1.0 and not the upper limit 3.0: the check for finite values has to
  // come before the clamp.
  const std::pair<double, double> cases[] = {{1.0, 1.0},   {0.1, 0.5},  {-2, 0.5},   {3.5, 3.0},
                                             {2.25, 2.25}, {kNaN, 1.0}, {kInf, 1.0}, {-kInf, 1.0}};
  for (const auto& [in, out] : cases)
    EXPECT_DOUBLE_EQ(normalize_pointer_speed(in), out) << in;
}

} // namespace
} // namespace tessaline::injector
