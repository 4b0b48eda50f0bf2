/*
 * Checks the conversion of a normalised iPad position to a screen pixel. A position is taken
 * relative to the iPad region, placed inside the display region and scaled onto the pixel bounds;
 * unusable input gives no point instead of a clamped one. A table covers edges, rounding and
 * rejection, and a separate sweep checks that small bounds are covered without gaps.
 */
#include "injector/mapping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "tests/support/case_name.hpp"

namespace tessaline::injector {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

const MappingRegion kWhole{0, 0, 1, 1};

struct MapCase {
  const char* what;
  Mapping mapping;
  double x;
  double y;
  // Empty means the sample must be dropped.
  std::optional<ScreenPoint> expected;
};

// Scaling uses extent minus one, so 1 lands on the last pixel. In the display sub-region row, x 1
// becomes 0.1 + 0.3 = 0.4, then 0.4 * 1000 + 100 = 500. Rounding comes after the origin is added:
// -1920 + 959.5 = -960.5 gives -961, while rounding the offset first would give -960. Adding 1e-17
// to 0.5 leaves 0.5 in a double, so that region counts as empty. In the last row the right edge
// passes the 32-bit range, so the result stops at kMax - 1.
const MapCase kMapCases[] = {
    {"left edge on first pixel", {kWhole, kWhole, {-1920, 0, 1920, 1080}}, 0, 0, ScreenPoint{-1920, 0}},
    {"right edge on last pixel", {kWhole, kWhole, {-1920, 0, 1920, 1080}}, 1, 1, ScreenPoint{-1, 1079}},
    {"halves round away from zero", {kWhole, kWhole, {-1920, 0, 1920, 1080}}, 0.5, 0.5, ScreenPoint{-961, 540}},
    {"just outside the iPad region", {kWhole, kWhole, {-1920, 0, 1920, 1080}}, 1.0000001, 0.5, std::nullopt},
    {"below the iPad region", {kWhole, kWhole, {0, 0, 100, 100}}, 0.5, -1e-12, std::nullopt},
    {"region overreaching the screen", {{0, 0, 1.0000001, 1}, kWhole, {0, 0, 100, 100}}, 0.5, 0.5, std::nullopt},
    {"display region overreaching", {kWhole, {0.5, 0, 0.5000001, 1}, {0, 0, 100, 100}}, 0.5, 0.5, std::nullopt},
    {"negative region start", {{-0.1, 0, 0.5, 1}, kWhole, {0, 0, 100, 100}}, 0.1, 0.5, std::nullopt},
    {"empty region", {{0.2, 0.2, 0, 0.5}, kWhole, {0, 0, 100, 100}}, 0.2, 0.3, std::nullopt},
    {"width lost in the sum", {{0.5, 0, 1e-17, 1}, kWhole, {0, 0, 100, 100}}, 0.5, 0.5, std::nullopt},
    {"NaN region", {{0, 0, kNaN, 1}, kWhole, {0, 0, 100, 100}}, 0.5, 0.5, std::nullopt},
    {"infinite region", {kWhole, {0, 0, kInf, 1}, {0, 0, 100, 100}}, 0.5, 0.5, std::nullopt},
    {"NaN point", {kWhole, kWhole, {0, 0, 100, 100}}, kNaN, 0.5, std::nullopt},
    {"infinite point", {kWhole, kWhole, {0, 0, 100, 100}}, 0.5, -kInf, std::nullopt},
    {"empty bounds", {kWhole, kWhole, {0, 0, 0, 100}}, 0.5, 0.5, std::nullopt},
    {"negative bounds", {kWhole, kWhole, {0, 0, 100, -5}}, 0.5, 0.5, std::nullopt},
    {"one-pixel bounds", {kWhole, kWhole, {7, 9, 1, 1}}, 1, 1, ScreenPoint{7, 9}},
    {"sub-region corners", {{0.25, 0.25, 0.5, 0.5}, kWhole, {0, 0, 1001, 101}}, 0.25, 0.75, ScreenPoint{0, 100}},
    {"sub-region centre", {{0.25, 0.25, 0.5, 0.5}, kWhole, {0, 0, 1001, 101}}, 0.5, 0.5, ScreenPoint{500, 50}},
    {"outside the sub-region", {{0.25, 0.25, 0.5, 0.5}, kWhole, {0, 0, 1001, 101}}, 0.2, 0.5, std::nullopt},
    {"right half of the display", {kWhole, {0.5, 0, 0.5, 1}, {0, 0, 1001, 1001}}, 0, 1, ScreenPoint{500, 1000}},
    {"display sub-region", {kWhole, {0.1, 0.2, 0.3, 0.4}, {100, 200, 1001, 1001}}, 1, 0, ScreenPoint{500, 400}},
    {"bounds at the edge of the range", {kWhole, kWhole, {kMax - 1000, 0, 2000, 10}}, 1, 1, ScreenPoint{kMax - 1, 9}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.what; }

class MapAbsoluteTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapAbsoluteTest, MapsOrDrops) {
  const MapCase& c = GetParam();
  EXPECT_EQ(map_absolute(c.mapping, c.x, c.y), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, MapAbsoluteTest, ::testing::ValuesIn(kMapCases),
                         ::tessaline::testing::NamedAfter<&MapCase::what>{});

// Seven columns need seven evenly spaced inputs: i / 6.0 scales back to offset i, so the pixels
// run from -3 to 3. Scaling by the full width would send the last input to column 4, outside the
// bounds.
TEST(MapAbsolute, EveryColumnIsReachedAndNoneIsPassed) {
  const Mapping mapping{kWhole, kWhole, {-3, 0, 7, 1}};
  for (int i = 0; i <= 6; ++i) {
    const auto pixel = map_absolute(mapping, i / 6.0, 0.0);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_EQ(pixel->x, -3 + i);
  }
}

} // namespace
} // namespace tessaline::injector
