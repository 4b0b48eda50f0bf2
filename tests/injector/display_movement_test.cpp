#include "injector/display_movement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <vector>

#include "tests/support/case_name.hpp"

namespace tessaline::injector {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Layout = std::vector<DisplayBounds>;

// Side by side, the right one shorter.
const Layout kSideBySide = {{0, 0, 1920, 1080, 96}, {1920, 0, 1280, 1024, 96}};
const Layout kSingle = {{0, 0, 1920, 1080, 96}};
// A half-width display above the left half.
const Layout kHalfAbove = {{0, 0, 1920, 1080, 96}, {0, -1080, 960, 1080, 96}};
// P, Q to its right, R below Q.
const Layout kL = {{0, 0, 1000, 1000, 96}, {1000, 0, 1000, 1000, 96}, {1000, 1000, 1000, 1000, 96}};

struct MoveCase {
  const char* what;
  Layout displays;
  DesktopPoint start;
  DesktopPoint target;
  std::optional<PointerPlacement> expected;
  std::vector<std::size_t> path;
};

const MoveCase kMoveCases[] = {
    {"into the neighbour",
     kSideBySide,
     {1900.5, 500.5},
     {2100.5, 500.5},
     PointerPlacement{{2100.5, 500.5}, {2100, 500}},
     {1}},
    {"past the neighbour's bottom: not entered",
     kSideBySide,
     {1900.5, 1050.5},
     {2100.5, 1050.5},
     PointerPlacement{{1919.5, 1050.5}, {1919, 1050}},
     {0}},
    {"through the neighbour to its far edge",
     kSideBySide,
     {1900.5, 500.5},
     {4000, 600},
     PointerPlacement{{3199.5, 600}, {3199, 600}},
     {0, 1}},
    {"diagonally into the neighbour, stopped at its bottom",
     kSideBySide,
     {1919.5, 1000.5},
     {1950, 1100},
     PointerPlacement{{1950, 1023.5}, {1950, 1023}},
     {0, 1}},
    {"slides up the right edge",
     kSingle,
     {1919.5, 200.5},
     {1950, 150},
     PointerPlacement{{1919.5, 150}, {1919, 150}},
     {0}},
    {"slides along the bottom edge",
     kSingle,
     {100.5, 1079.5},
     {300, 1200},
     PointerPlacement{{300, 1079.5}, {300, 1079}},
     {0}},
    {"slides into the corner",
     kSingle,
     {1919.5, 1079.5},
     {2000, 1200},
     PointerPlacement{{1919.5, 1079.5}, {1919, 1079}},
     {0}},
    {"away from the edge: clamped, not slid",
     kSingle,
     {1800.5, 200.5},
     {2000, 100},
     PointerPlacement{{1919.5, 100}, {1919, 100}},
     {0}},
    {"slides where nothing lies above that part of the edge",
     kHalfAbove,
     {1500.5, 0.5},
     {1600, -100},
     PointerPlacement{{1600, 0.5}, {1600, 0}},
     {0}},
    {"crosses where a display lies above",
     kHalfAbove,
     {500.5, 0.5},
     {600, -2000},
     PointerPlacement{{600, -1079.5}, {600, -1080}},
     {0, 1}},
    {"from outside the desktop: nearest clamped target",
     kSideBySide,
     {5000, 5000},
     {5000, 500},
     PointerPlacement{{3199.5, 500}, {3199, 500}},
     {1}},
    {"from outside, equally near: the earlier display",
     Layout{{0, 0, 10, 10, 96}, {20, 0, 10, 10, 96}},
     {15, 50},
     {15, 5},
     PointerPlacement{{9.5, 5}, {9, 5}},
     {0}},
    {"L shape walked diagonally",
     kL,
     {900.5, 900.5},
     {2500, 1500},
     PointerPlacement{{1999.5, 1500}, {1999, 1500}},
     {0, 1, 2}},
    {"through a corner into nothing",
     kL,
     {500.5, 500.5},
     {2500, 2500},
     PointerPlacement{{999.5, 999.5}, {999, 999}},
     {0}},
    {"crossing just below the span's end",
     kSideBySide,
     {1919.1, 1023.4},
     {1920.9, 1024.6},
     PointerPlacement{{1920.9, 1023.5}, {1920, 1023}},
     {0, 1}},
    // The segment passes (1920, 1024) a hair below; the cross product evaluated in doubles rounds to 0, which would
    // leave the pointer on the left display.
    {"exact orientation decides",
     kSideBySide,
     {1919.99, 1023.52},
     {1920.49, 1047.5200000000227},
     PointerPlacement{{1920.5, 1023.5}, {1920, 1023}},
     {0, 1}},
    {"exactly at the span's end: not entered",
     kSideBySide,
     {1919.5, 1023.5},
     {1921.5, 1025.5},
     PointerPlacement{{1919.5, 1025.5}, {1919, 1025}},
     {0}},
    {"NaN start", kSingle, {kNaN, 1}, {1, 1}, std::nullopt, {}},
    {"infinite target", kSingle, {1, 1}, {kInf, 1}, std::nullopt, {}},
    {"no displays", Layout{}, {1, 1}, {2, 2}, std::nullopt, {}},
    {"only empty displays", Layout{{0, 0, 0, 10, 96}, {0, 0, 10, -1, 96}}, {1, 1}, {2, 2}, std::nullopt, {}},
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.what; }

class MoveThroughDisplaysTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveThroughDisplaysTest, EndsWhereTheLayoutLetsIt) {
  const MoveCase& c = GetParam();
  const DisplayWalk walk = walk_through_displays(c.start, c.target, c.displays);
  ASSERT_EQ(walk.placement.has_value(), c.expected.has_value()) << c.what;
  if (c.expected) {
    EXPECT_DOUBLE_EQ(walk.placement->point.x, c.expected->point.x) << c.what;
    EXPECT_DOUBLE_EQ(walk.placement->point.y, c.expected->point.y) << c.what;
    EXPECT_EQ(walk.placement->pixel, c.expected->pixel) << c.what;
  }
  EXPECT_EQ(walk.path, c.path) << c.what;
  EXPECT_LE(walk.steps, c.displays.size() + 2) << c.what;
  EXPECT_EQ(move_through_displays(c.start, c.target, c.displays).has_value(), c.expected.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, MoveThroughDisplaysTest, ::testing::ValuesIn(kMoveCases),
                         ::tessaline::testing::NamedAfter<&MoveCase::what>{});

// A staircase of displays touching corner to corner and edge to edge: the walk visits each display at most once
// and never exceeds its step bound, whatever the direction.
TEST(MoveThroughDisplays, WalksVisitEachDisplayOnceWithinTheBound) {
  Layout stairs;
  for (int i = 0; i < 6; ++i) {
    stairs.push_back({i * 100, i * 100, 100, 100, 96});
    stairs.push_back({i * 100 + 100, i * 100, 100, 100, 96});
  }
  for (int dx = -3; dx <= 3; ++dx) {
    for (int dy = -3; dy <= 3; ++dy) {
      const DisplayWalk walk = walk_through_displays({150.5, 50.5}, {150.5 + dx * 400.3, 50.5 + dy * 400.7}, stairs);
      ASSERT_TRUE(walk.placement.has_value());
      EXPECT_LE(walk.steps, stairs.size() + 2);
      std::vector<std::size_t> seen = walk.path;
      std::ranges::sort(seen);
      EXPECT_EQ(std::ranges::adjacent_find(seen), seen.end()) << dx << "," << dy;
      bool on_desktop = false;
      for (const DisplayBounds& d : stairs)
        on_desktop = on_desktop || contains(d, walk.placement->pixel);
      EXPECT_TRUE(on_desktop) << dx << "," << dy;
    }
  }
}

} // namespace
} // namespace tessaline::injector
