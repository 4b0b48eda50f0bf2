/*
 * Checks how configuration values are repaired: normalize_region mends one rectangle,
 * normalize_config a whole record, and parse_pencil_action looks up a name. The first two are
 * driven by tables whose rows give an input, the expected result and the exact log lines, so a
 * repair meant to be silent fails if it warns. LogCapture has to be created before the call under
 * test, as it sees only what is logged while it is alive. Separate tests cover the far-edge limit
 * over many generated positions and that a second pass changes nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/config/config_debug.hpp"
#include "app/config/normalize.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::config {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct RegionCase {
  std::string name;
  RectConfig input;
  RectConfig expected;
  std::vector<std::string> log;
};

void PrintTo(const RegionCase& c, std::ostream* out) { *out << c.name; }

class RegionCases : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionCases, RepairsTheRectangle) {
  testing::LogCapture log;
  RectConfig rect = GetParam().input;
  bool fell_back = normalize_region("iPad", rect);
  EXPECT_EQ(rect, GetParam().expected) << debug_string(rect);
  // Return value and log must agree: true goes with a warning, while trimming within the tolerance
  // returns false and stays silent.
  EXPECT_EQ(fell_back, !GetParam().log.empty());
  EXPECT_EQ(log.lines(), GetParam().log);
  // These limits are exact: whatever slack the input was allowed must be gone from the result,
  // down to the rounding of the sum.
  EXPECT_LE(rect.x + rect.width, 1.0);
  EXPECT_LE(rect.y + rect.height, 1.0);
}

// Keep both texts above the table: namespace-scope objects in one file are initialised in order of
// definition, and the rows copy them.
const std::string invalid = "warning [config] invalid iPad mapping rectangle — using the full surface";
const std::string empty = "warning [config] empty iPad mapping rectangle — using the full surface";

// A start of -2e-9 is refused, whereas -5e-10 is moved to 0, and 0.5 + 0.5000000009 overhangs by
// 9e-10 and is cut to 0.5. The empty rows pass the validity check but have nothing left: 0.5 +
// 1e-300 rounds back to 0.5, and a start at 1.0 leaves room for 0. The last row spells a size as
// 1.0 - 0.7 because that double differs from the literal 0.3 and the comparison is exact.
const RegionCase region_cases[] = {
    {"Valid", {0.25, 0.5, 0.5, 0.25}, {0.25, 0.5, 0.5, 0.25}, {}},
    {"Full", {0, 0, 1, 1}, {0, 0, 1, 1}, {}},
    {"TooWide", {0.5, 0, 0.6, 1}, full_surface, {invalid}},
    {"NaN", {nan, 0, 0.5, 0.5}, full_surface, {invalid}},
    {"Infinite", {0, 0, inf, 0.5}, full_surface, {invalid}},
    {"ZeroWidth", {0, 0, 0, 0.5}, full_surface, {invalid}},
    {"NegativeHeight", {0, 0, 0.5, -0.1}, full_surface, {invalid}},
    {"LeftOfToleranceIsInvalid", {-2e-9, 0, 0.5, 0.5}, full_surface, {invalid}},
    {"WithinToleranceIsClamped", {-0.0000000005, 0, 1.0000000005, 1}, {0, 0, 1, 1}, {}},
    {"OverhangWithinToleranceIsCut", {0.5, 0.25, 0.5000000009, 0.75}, {0.5, 0.25, 0.5, 0.75}, {}},
    {"TinyWidthIsEmpty", {0.5, 0, 1e-300, 1}, full_surface, {empty}},
    {"NothingLeftAtTheEdgeIsEmpty", {1.0, 0, 1e-10, 1}, full_surface, {empty}},
    {"CutToTheRoomLeft", {0.7, 0.3, 0.3000000005, 0.7000000005}, {0.7, 0.3, 1.0 - 0.7, 1.0 - 0.3}, {}},
};

INSTANTIATE_TEST_SUITE_P(Normalize, RegionCases, ::testing::ValuesIn(region_cases),
                         [](const auto& info) { return info.param.name; });

TEST(NormalizeRegion, FittedRectanglesNeverPassTheFarEdge) {
  // Positions of every magnitude, each with a size just over the room the tolerance allows.
  std::uint64_t state = 0x9e3779b97f4a7c15U;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly; dividing by 2^53 gives a
    // value from 0 up to but not including 1.
    double unit = static_cast<double>(state >> 11U) / 9007199254740992.0;
    double position = unit * std::pow(10.0, -static_cast<double>(i % 18));
    RectConfig rect{position, position, 1.0 - position + 5e-10, 1.0 - position + 5e-10};
    testing::LogCapture log;
    normalize_region("iPad", rect);
    ASSERT_LE(rect.x + rect.width, 1.0) << position;
    ASSERT_LE(rect.y + rect.height, 1.0) << position;
    ASSERT_GT(rect.width, 0.0) << position;
    // Only the size may give way. A fallback to the full surface would satisfy the limits above,
    // but it would move the position to 0.
    ASSERT_EQ(rect.x, position);
  }
}

struct NormalizeCase {
  std::string name;
  std::function<void(Config&)> input;    // changes to default_config
  std::function<void(Config&)> expected; // changes to default_config with mode full
  std::vector<std::string> log;
};

void PrintTo(const NormalizeCase& c, std::ostream* out) { *out << c.name; }

class NormalizeCases : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeCases, RepairsTheRecord) {
  testing::LogCapture log;
  Config config = default_config();
  GetParam().input(config);
  normalize_config(config);
  Config expected = default_config();
  // Set before the row's own changes, so that a row can still expect another mode.
  expected.mapping_mode = MappingMode::full;
  GetParam().expected(expected);
  EXPECT_EQ(config, expected);
  EXPECT_EQ(log.lines(), GetParam().log);
}

// Finite numbers out of range are clamped without a warning: gamma 0.1 becomes 0.5 and 7 becomes
// 2. NaN has no nearest bound, so it is replaced by 1.0 and reported. An empty second lambda means
// the default record in mode full.
const NormalizeCase normalize_cases[] = {
    {"DefaultGetsModeFull", [](Config&) {}, [](Config&) {}, {}},
    {"LowGammaClampedSilently", [](Config& c) { c.gamma = 0.1F; }, [](Config& c) { c.gamma = 0.5F; }, {}},
    {"HighGammaClamped", [](Config& c) { c.gamma = 7; }, [](Config& c) { c.gamma = 2; }, {}},
    {"NaNGamma",
     [](Config& c) { c.gamma = std::numeric_limits<float>::quiet_NaN(); },
     [](Config&) {},
     {"warning [config] non-finite pressure gamma — falling back to 1.0"}},
    {"FastPencilClampedSilently",
     [](Config& c) { c.pencil_relative_pointer_speed = 10; },
     [](Config& c) { c.pencil_relative_pointer_speed = 3.0; },
     {}},
    {"SlowFingerClamped",
     [](Config& c) { c.finger_relative_pointer_speed = 0.1; },
     [](Config& c) { c.finger_relative_pointer_speed = 0.5; },
     {}},
    {"InfiniteSpeeds",
     [](Config& c) {
       // Minus infinity is not clamped to the lower bound; like NaN it takes the fallback, and the
       // pencil is reported before the finger.
       c.pencil_relative_pointer_speed = -inf;
       c.finger_relative_pointer_speed = nan;
     },
     [](Config&) {},
     {"warning [config] non-finite pencil_relative_pointer_speed — falling back to 1.0",
      "warning [config] non-finite finger_relative_pointer_speed — falling back to 1.0"}},
    {"UnknownNames",
     [](Config& c) {
       c.squeeze_action = "rightclick";
       c.double_tap_action = "";
       c.draw_clutch_key = "Shift";
     },
     [](Config&) {},
     {"warning [config] unknown squeeze action 'rightclick' — falling back to RightClick",
      "warning [config] unknown double-tap action '' — falling back to ToggleEraser",
      "warning [config] unknown Finger draw key 'Shift' — falling back to LeftShift"}},
    {"KnownNamesStay",
     [](Config& c) {
       c.squeeze_action = "Disabled";
       c.double_tap_action = "ZoomIn";
       c.draw_clutch_key = "RightControl";
     },
     [](Config& c) {
       c.squeeze_action = "Disabled";
       c.double_tap_action = "ZoomIn";
       c.draw_clutch_key = "RightControl";
     },
     {}},
    {"BlankTargetBecomesAbsentAndGetsNoProfile", [](Config& c) { c.target_display_id = "  "; }, [](Config&) {}, {}},
    {"InvalidRegionsWarnInOrder",
     [](Config& c) {
       c.ipad_region = {0.5, 0, 0.6, 1};
       c.display_region = {0, 0, 0, 1};
     },
     [](Config&) {},
     {"warning [config] invalid iPad mapping rectangle — using the full surface",
      "warning [config] invalid display mapping rectangle — using the full surface"}},
    {"LockInfersMatchAspect",
     [](Config& c) { c.lock_aspect = true; },
     [](Config& c) {
       c.lock_aspect = true;
       c.mapping_mode = MappingMode::match_aspect;
     },
     {}},
    {"CustomRegionsInferCustom",
     [](Config& c) {
       c.display_region = {0, 0, 0.5, 1};
     },
     [](Config& c) {
       c.display_region = {0, 0, 0.5, 1};
       c.mapping_mode = MappingMode::custom;
     },
     {}},
    {"FullForcesFullSurfaces",
     [](Config& c) {
       // An explicit full mode outranks both the lock and a valid smaller region; they are reset
       // without a warning.
       c.mapping_mode = MappingMode::full;
       c.lock_aspect = true;
       c.ipad_region = {0.25, 0.25, 0.5, 0.5};
     },
     [](Config&) {},
     {}},
    {"CustomClearsLock",
     [](Config& c) {
       c.mapping_mode = MappingMode::custom;
       c.lock_aspect = true;
     },
     [](Config& c) { c.mapping_mode = MappingMode::custom; },
     {}},
    {"BlankProfileKeyRemoved", [](Config& c) { c.display_profiles["   "] = {}; }, [](Config&) {}, {}},
    {"ProfilesRepaired",
     [](Config& c) {
       // The values are lock, mode, display region, iPad region. In a, mode full clears the lock
       // and resets two valid regions silently; in b, match_aspect turns the lock on, and the
       // display region is refused because 0.5 + 0.6 passes the edge.
       c.display_profiles["a"] = {true, MappingMode::full, {0, 0, 0.5, 0.5}, {0, 0, 0.5, 0.5}};
       c.display_profiles["b"] = {false, MappingMode::match_aspect, {0.5, 0, 0.6, 1}, {0, 0, 0.5, 1}};
     },
     [](Config& c) {
       c.display_profiles["a"] = {false, MappingMode::full, {}, {}};
       c.display_profiles["b"] = {true, MappingMode::match_aspect, {}, {0, 0, 0.5, 1}};
     },
     {"warning [config] invalid display mapping rectangle — using the full surface"}},
    {"AliasFilter",
     [](Config& c) {
       c.display_profile_aliases = {
           {"Mon-Id#target:4#source:7", "mon-id#target:4#adapter:2"}, // same target in other letter case: stays
           {"mon#target:4#source:7", "mon#target:5#adapter:2"},       // other target
           {"mon#target:6#source:7", "mon#target:6#other:2"},         // no adapter part
           {"mon#target:8#adapter:1", "mon#target:8#adapter:2"},      // key is no source key
           {"mon#target:x#source:1", "mon#target:x#adapter:2"},       // no target number
       };
       // The text before the marker may differ in letter case, as m and M do, but the marker may
       // not: #TARGET: drops the second pair. A signed number such as +3 still counts as a target
       // number.
       c.observed_display_sources = {{"m#target:+3#source:a", "M#target:+3#adapter:b"},
                                     {"M#TARGET:3#source:a", "m#target:3#adapter:b"},
                                     {"bad", "m#target:3#adapter:b"}};
     },
     [](Config& c) {
       c.display_profile_aliases = {{"Mon-Id#target:4#source:7", "mon-id#target:4#adapter:2"}};
       c.observed_display_sources = {{"m#target:+3#source:a", "M#target:+3#adapter:b"}};
     },
     {}},
    {"TargetGetsTheCurrentMappingAsItsProfile",
     [](Config& c) {
       // The mode is inferred from the region before the profile is made, so the new profile
       // already says custom.
       c.target_display_id = "d#target:1#adapter:a";
       c.display_region = {0, 0, 0.5, 1};
     },
     [](Config& c) {
       c.target_display_id = "d#target:1#adapter:a";
       c.display_region = {0, 0, 0.5, 1};
       c.mapping_mode = MappingMode::custom;
       c.display_profiles["d#target:1#adapter:a"] = {false, MappingMode::custom, {0, 0, 0.5, 1}, {}};
     },
     {}},
    {"TargetProfileIsMirroredIntoTopLevel",
     [](Config& c) {
       // An existing profile wins over the top-level fields: the half-width display region set
       // here gives way to the full one of b, and a stays untouched.
       c.target_display_id = "b";
       c.display_region = {0, 0, 0.5, 1};
       c.display_profiles["a"] = {false, MappingMode::custom, {0.5, 0, 0.5, 1}, {}};
       c.display_profiles["b"] = {true, MappingMode::match_aspect, {}, {0, 0.25, 1, 0.5}};
     },
     [](Config& c) {
       c.target_display_id = "b";
       c.display_profiles["a"] = {false, MappingMode::custom, {0.5, 0, 0.5, 1}, {}};
       c.display_profiles["b"] = {true, MappingMode::match_aspect, {}, {0, 0.25, 1, 0.5}};
       c.ipad_region = {0, 0.25, 1, 0.5};
       c.mapping_mode = MappingMode::match_aspect;
       c.lock_aspect = true;
     },
     {}},
    {"TargetProfileKeyIsExact",
     [](Config& c) {
       // Profile keys are compared with letter case, so b is not applied to B, and B gains no
       // profile here either.
       c.target_display_id = "B";
       c.display_profiles["b"] = {true, MappingMode::match_aspect, {}, {0, 0.25, 1, 0.5}};
     },
     [](Config& c) {
       c.target_display_id = "B";
       c.display_profiles["b"] = {true, MappingMode::match_aspect, {}, {0, 0.25, 1, 0.5}};
     },
     {}},
    {"AmbiguousTargetIsClearedAndItsProfilePruned",
     [](Config& c) {
       // The ambiguous list is matched without regard to letter case, so Src is found under src.
       // Target, index and profile go, the list entry stays, and the top level ends in
       // match_aspect with the lock on.
       c.target_display_id = "Src#target:1#source:x";
       c.display_index = 3;
       c.ambiguous_display_sources = {"src#target:1#source:x"};
       c.display_profiles["src#target:1#source:x"] = {};
     },
     [](Config& c) {
       c.ambiguous_display_sources = {"src#target:1#source:x"};
       c.mapping_mode = MappingMode::match_aspect;
       c.lock_aspect = true;
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Normalize, NormalizeCases, ::testing::ValuesIn(normalize_cases),
                         [](const auto& info) { return info.param.name; });

TEST(NormalizeConfig, IsIdempotent) {
  Config config = default_config();
  config.gamma = 9;
  config.target_display_id = "d#target:1#adapter:a";
  config.ipad_region = {0.1, 0, 0.9, 1};
  config.lock_aspect = true;
  normalize_config(config);
  Config again = config;
  // Created after the first pass, so that only what the second pass logs is counted.
  testing::LogCapture log;
  normalize_config(again);
  EXPECT_EQ(again, config);
  EXPECT_TRUE(log.lines().empty());
}

// Names are neither trimmed nor folded, and an unknown one gives nullopt, not a default. Disabled
// is an action of its own, distinct from having no match.
TEST(ParsePencilAction, ExactNamesOnly) {
  EXPECT_EQ(parse_pencil_action("RightClick"), PencilAction::RightClick);
  EXPECT_EQ(parse_pencil_action("BrushSmaller"), PencilAction::BrushSmaller);
  EXPECT_EQ(parse_pencil_action("Disabled"), PencilAction::Disabled);
  EXPECT_EQ(parse_pencil_action("rightClick"), std::nullopt);
  EXPECT_EQ(parse_pencil_action("RightClick "), std::nullopt);
  EXPECT_EQ(parse_pencil_action(""), std::nullopt);
}

} // namespace
} // namespace tessaline::config
