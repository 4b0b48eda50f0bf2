/*
 * Checks the two pure conversions behind pen frames: force to pressure units, and altitude with
 * azimuth to a tilt pair in degrees. NaN must come out as zero in both.
 */
#include "injector/pen_arithmetic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tessaline::injector {
namespace {

TEST(PenArithmetic, PressureIsForceToTheGammaIn1024ths) {
  struct Case {
    float force, gamma;
    std::uint32_t units;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Force is limited to 0 to 1 before the power: 1.7 becomes 1 and gives 1024, while 0.25 ^ 0.5 =
  // 0.5 gives 512.
  for (const auto& c : {Case{0.5F, 2.0F, 256}, Case{1.7F, 2.0F, 1024}, Case{1.0F, 0.5F, 1024}, Case{0.25F, 0.5F, 512},
                        Case{-0.3F, 1.0F, 0}, Case{nan, 1.0F, 0}, Case{0.75F, 1.0F, 768}}) {
    EXPECT_EQ(pressure_units(pen_pressure(c.force, c.gamma)), c.units) << c.force << " ^ " << c.gamma;
  }
  // The unit conversion also limits its own input, without relying on pen_pressure.
  EXPECT_EQ(pressure_units(nan), 0u);
  EXPECT_EQ(pressure_units(3.0F), 1024u);
}

TEST(PenArithmetic, TiltFollowsAltitudeAndAzimuth) {
  struct Case {
    float altitude, azimuth;
    PenTilt tilt;
  };
  const float half_pi = std::numbers::pi_v<float> / 2;
  const float quarter_pi = std::numbers::pi_v<float> / 4;
  // The diagonal case fixes the formula: the arcsine of cos 45 * cos 45 = 0.5 is 30 degrees on
  // both axes.
  for (const auto& c :
       {Case{half_pi, 0.0F, {0, 0}}, Case{0.0F, 0.0F, {90, 0}}, Case{0.0F, half_pi, {0, 90}},
        Case{0.0F, std::numbers::pi_v<float>, {-90, 0}}, Case{quarter_pi, 0.0F, {45, 0}},
        Case{quarter_pi, quarter_pi, {30, 30}}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0F, {0, 0}}}) {
    EXPECT_EQ(pen_tilt(c.altitude, c.azimuth), c.tilt) << c.altitude << ", " << c.azimuth;
  }
}

} // namespace
} // namespace tessaline::injector
