#include "app/core/pen_settings_from_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/case_name.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

TEST(PenSettingsFromConfig, GammaIsClampedAndNonFiniteBecomesOne) {
  struct Case {
    float gamma;
    float expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{5.0F, 2.0F}, Case{0.1F, 0.5F}, Case{std::nanf(""), 1.0F}, Case{inf, 1.0F},
                        Case{-inf, 1.0F}, Case{1.3F, 1.3F}, Case{0.5F, 0.5F}, Case{2.0F, 2.0F}, Case{-3.0F, 0.5F}}) {
    config::Config config = config::default_config();
    config.gamma = c.gamma;
    EXPECT_EQ(pen_settings_from_config(config).gamma, c.expected) << c.gamma;
  }
}

struct ActionCase {
  std::string squeeze;
  std::string double_tap;
  std::uint8_t squeeze_value;
  std::uint8_t double_tap_value;
  std::vector<std::string> log;
};

const ActionCase kActionCases[] = {
    {"RightClick", "ToggleEraser", 0, 4, {}},
    {"Disabled", "Undo", 10, 2, {}},
    {"ZoomOut", "MiddleClick", 9, 1, {}},
    {"rightclick", "Redo", 0, 3, {"warning [config] unknown action 'rightclick' \u2014 falling back to RightClick"}},
    {"Pan",
     "toggle eraser",
     5,
     4,
     {"warning [config] unknown action 'toggle eraser' \u2014 falling back to ToggleEraser"}},
    {"",
     "ZoomIn ",
     0,
     4,
     {"warning [config] unknown action '' \u2014 falling back to RightClick",
      "warning [config] unknown action 'ZoomIn ' \u2014 falling back to ToggleEraser"}},
};

class PenActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(PenActions, ExactNamesOrTheFallbackWithAWarning) {
  const ActionCase& c = GetParam();
  ::tessaline::testing::LogCapture log;
  config::Config config = config::default_config();
  config.squeeze_action = c.squeeze;
  config.double_tap_action = c.double_tap;
  const injector::PenSettings settings = pen_settings_from_config(config);
  EXPECT_EQ(settings.squeeze_action, c.squeeze_value);
  EXPECT_EQ(settings.double_tap_action, c.double_tap_value);
  EXPECT_EQ(log.lines(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, PenActions, ::testing::ValuesIn(kActionCases), [](const auto& info) {
  return ::tessaline::testing::case_name("squeeze " + (info.param.squeeze.empty() ? "empty" : info.param.squeeze) +
                                         " double tap " + info.param.double_tap);
});

} // namespace
} // namespace tessaline::core
