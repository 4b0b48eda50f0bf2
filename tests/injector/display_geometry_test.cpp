#include "injector/display_geometry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "injector/exact_orientation.hpp"

namespace tessaline::injector {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DpiScaleAt, DisplayUnderThePixelOrNearestWithinLimits) {
  struct Case {
    std::vector<DisplayBounds> displays;
    ScreenPoint pixel;
    double expected;
  };
  const Case cases[] = {
      {{{0, 0, 100, 100, 240}}, {5, 5}, 2.5},
      {{{0, 0, 100, 100, 1000}}, {5, 5}, 8.0},
      {{{0, 0, 100, 100, 144}}, {99, 99}, 1.5},
      {{{0, 0, 100, 100, 24}}, {5, 5}, 0.5},
      {{{0, 0, 100, 100, 0}}, {5, 5}, 1.0},
      {{}, {5, 5}, 1.0},
      {{{0, 0, 0, 100, 240}}, {5, 5}, 1.0},
      // Half-open: the pixel at x = 100 belongs to the second display.
      {{{0, 0, 100, 100, 96}, {100, 0, 100, 100, 192}}, {100, 0}, 2.0},
      // Overlapping displays: the first in list order.
      {{{0, 0, 100, 100, 120}, {50, 0, 100, 100, 192}}, {60, 0}, 1.25},
      // Outside every display: the nearest one.
      {{{0, 0, 100, 100, 96}, {300, 0, 100, 100, 192}}, {250, 50}, 2.0},
      {{{0, 0, 100, 100, 96}, {300, 0, 100, 100, 192}}, {kMin, kMin}, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(dpi_scale_at(c.pixel, c.displays), c.expected);
}

TEST(SnapToDisplays, InsideStaysOutsideGoesToTheNearestPixel) {
  const std::vector<DisplayBounds> displays = {{0, 0, 1920, 1080, 96}, {1920, 0, 1280, 1024, 96}};
  struct Case {
    ScreenPoint pixel;
    std::optional<ScreenPoint> expected;
  };
  const Case cases[] = {
      {{10, 10}, ScreenPoint{10, 10}},
      {{1920, 1023}, ScreenPoint{1920, 1023}},
      {{2000, 1050}, ScreenPoint{2000, 1023}},
      {{-50, -50}, ScreenPoint{0, 0}},
      {{5000, 500}, ScreenPoint{3199, 500}},
      // Equally near to both: the earlier display wins.
      {{1919, 1080}, ScreenPoint{1919, 1079}},
      {{kMax, kMax}, ScreenPoint{3199, 1023}},
      {{kMin, kMax}, ScreenPoint{0, 1079}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(snap_to_displays(c.pixel, displays), c.expected) << c.pixel.x << "," << c.pixel.y;
  EXPECT_EQ(snap_to_displays({1, 1}, std::vector<DisplayBounds>{}), std::nullopt);
  EXPECT_EQ(snap_to_displays({1, 1}, std::vector<DisplayBounds>{{0, 0, -1, 5, 96}}), std::nullopt);
}

TEST(SnapToDisplays, TiesGoToTheEarlierDisplay) {
  const std::vector<DisplayBounds> displays = {{0, 0, 10, 10, 96}, {19, 0, 10, 10, 192}};
  EXPECT_EQ(snap_to_displays({14, 5}, displays), (ScreenPoint{9, 5}));
  EXPECT_DOUBLE_EQ(dpi_scale_at({14, 5}, displays), 1.0);
  const std::vector<DisplayBounds> reversed = {displays[1], displays[0]};
  EXPECT_EQ(snap_to_displays({14, 5}, reversed), (ScreenPoint{19, 5}));
  EXPECT_DOUBLE_EQ(dpi_scale_at({14, 5}, reversed), 2.0);
}

TEST(PixelIn, FloorsSaturatesAndClamps) {
  const DisplayBounds rect{-100, -100, 200, 200, 96};
  struct Case {
    DesktopPoint point;
    ScreenPoint expected;
  };
  const Case cases[] = {
      {{-0.5, 0.5}, {-1, 0}}, {{99.999, -100.0}, {99, -100}}, {{100.0, 150}, {99, 99}},
      {{kNaN, kNaN}, {0, 0}}, {{1e300, -1e300}, {99, -100}},  {{-100.5, 3.2}, {-100, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pixel_in(rect, c.point), c.expected);
  // A rectangle that reaches the end of the range ends one before the largest pixel.
  EXPECT_EQ(pixel_in({kMax - 5, 0, 10, 1, 96}, {1e12, 0}), (ScreenPoint{kMax - 1, 0}));
}

TEST(ClampInside, KeepsThePointOnTheCentresOfTheEdgePixels) {
  const DisplayBounds rect{0, 0, 1920, 1080, 96};
  EXPECT_EQ(clamp_inside(rect, {-5, 2000}), (PointerPlacement{{0.5, 1079.5}, {0, 1079}}));
  EXPECT_EQ(clamp_inside(rect, {2100.5, 1050.5}), (PointerPlacement{{1919.5, 1050.5}, {1919, 1050}}));
  EXPECT_EQ(clamp_inside(rect, {10.25, 20.75}), (PointerPlacement{{10.25, 20.75}, {10, 20}}));
  EXPECT_EQ(clamp_inside({5, 5, 1, 1, 96}, {0, 100}), (PointerPlacement{{5.5, 5.5}, {5, 5}}));
}

TEST(OrientationSign, ExactWhereRoundingWouldFlipIt) {
  EXPECT_EQ(orientation_sign({0, 0}, {1, 0}, {0, 1}), 1);
  EXPECT_EQ(orientation_sign({0, 0}, {1, 0}, {0, -1}), -1);
  EXPECT_EQ(orientation_sign({0, 0}, {1, 0}, {5, 0}), 0);
  EXPECT_EQ(orientation_sign({0, 0}, {0, 0}, {0, 0}), 0);
  // Near-collinear points, checked against exact rational arithmetic: evaluated in doubles the first gives -1
  // and the others 0.
  EXPECT_EQ(orientation_sign({0.5000000000000224, 0.5000000000000239}, {12, 12}, {24, 24}), 1);
  EXPECT_EQ(orientation_sign({0.5000000000000041, 0.5000000000000053}, {12, 12}, {24, 24}), 1);
  EXPECT_EQ(orientation_sign({0.5000000000000036, 0.5000000000000033}, {12, 12}, {24, 24}), -1);
  EXPECT_EQ(orientation_sign({0.5000000000000205, 0.500000000000017}, {12, 12}, {24, 24}), -1);
  // Magnitudes far apart still compare exactly: 1e300 * 1e-300 products neither overflow nor vanish.
  EXPECT_EQ(orientation_sign({0, 0}, {1e300, 1e-300}, {1, 0}), -1);
  EXPECT_EQ(orientation_sign({0, 0}, {1e300, 1e-300}, {1e300, 1e-300}), 0);
  EXPECT_EQ(orientation_sign({-1e308, 1e308}, {1e308, -1e308}, {0, 5e-324}), 1);
}

} // namespace
} // namespace tessaline::injector
