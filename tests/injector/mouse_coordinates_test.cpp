/*
 * Checks the conversion of a pixel to the 0 to 65535 absolute mouse range, aiming at the middle of
 * the pixel.
 */
#include "injector/mouse_coordinates.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tessaline::injector {
namespace {

TEST(MouseCoordinates, NormalisedAbsoluteAimsAtPixelCentres) {
  struct Case {
    std::int32_t x, origin, extent, expected;
  };
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  // Pixel 0 of 2 gives 0.5 * 65536 / 2 = 16384. Positions outside the extent clamp to its first or
  // last pixel, and max minus min needs more than 32 bits.
  for (const auto& c : {Case{-1920, -1920, 3840, 8}, Case{0, -1920, 3840, 32776}, Case{1919, -1920, 3840, 65527},
                        Case{-5000, -1920, 3840, 8}, Case{9000, -1920, 3840, 65527}, Case{0, 0, 2, 16384},
                        Case{1, 0, 2, 49152}, Case{max, min, max, 65535}, Case{min, 0, 1920, 17}}) {
    EXPECT_EQ(normalized_absolute(c.x, c.origin, c.extent), c.expected) << c.x << " in " << c.origin << "+" << c.extent;
  }
}

} // namespace
} // namespace tessaline::injector
