#include <gtest/gtest.h>

#include <functional>

#include "app/config/config_debug.hpp"
#include "app/core/matched_aspect_region.hpp"

namespace tessaline::core {
namespace {

using config::Config;
using config::DisplayMappingProfile;
using config::MappingMode;
using config::RectConfig;

constexpr std::string_view key = "mon#target:1#adapter:a";
constexpr RectConfig matched_ipad{0, 0.0717, 1, 0.8566};

injector::DisplayEntry display(std::string name) {
  injector::DisplayEntry entry;
  entry.key = std::move(name);
  entry.width = 2560;
  entry.height = 1440;
  entry.path_confirmed = true;
  entry.primary = true;
  return entry;
}

Config mapped_config() {
  Config c = config::default_config();
  c.target_display_id = std::string(key);
  c.display_profiles[std::string(key)] = {true, MappingMode::match_aspect, config::full_surface, config::full_surface};
  return c;
}

struct ApplyCase {
  std::string name;
  std::function<void(Config&, MatchedAspectRegion&)> change;
  bool stored;
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

class ApplyCases : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyCases, StoresOnlyAStillCurrentMatch) {
  Config config = mapped_config();
  MatchedAspectRegion matched{std::string(key), "Landscape", config::full_surface, matched_ipad};
  GetParam().change(config, matched);
  Config before = config;
  std::vector<injector::DisplayEntry> displays{display(std::string(key))};
  apply_matched_aspect_region(config, displays, matched);
  if (GetParam().stored) {
    before.display_profiles[std::string(key)].ipad_region = matched_ipad;
  }
  EXPECT_EQ(config, before) << config::debug_string(config);
}

const ApplyCase apply_cases[] = {
    {"CurrentMatchIsStored", [](Config&, MatchedAspectRegion&) {}, true},
    {"RelativeMappingStoresNothing",
     [](Config& c, MatchedAspectRegion&) { c.pencil_mapping = config::PencilMapping::Relative; }, false},
    {"OtherOrientation", [](Config&, MatchedAspectRegion& m) { m.orientation = "Portrait"; }, false},
    {"OrientationIsExact", [](Config&, MatchedAspectRegion& m) { m.orientation = "landscape"; }, false},
    {"OtherDisplayKey", [](Config&, MatchedAspectRegion& m) { m.display_key = "MON#target:1#adapter:a"; }, false},
    {"OtherDisplayRegion", [](Config&, MatchedAspectRegion& m) { m.display_region.width = 0.5; }, false},
    {"ProfileNotMatchAspect",
     [](Config& c, MatchedAspectRegion&) { c.display_profiles[std::string(key)].mode = MappingMode::custom; }, false},
};

INSTANTIATE_TEST_SUITE_P(Core, ApplyCases, ::testing::ValuesIn(apply_cases),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyMatchedAspectRegion, EmptyDisplayListStoresNothing) {
  Config config = mapped_config();
  Config before = config;
  apply_matched_aspect_region(config, {}, {std::string(key), "Landscape", config::full_surface, matched_ipad});
  EXPECT_EQ(config, before);
}

TEST(ApplyMatchedAspectRegion, RefreshesProfilesBeforeChoosing) {
  // The profile is stored under the bare target prefix; the refresh moves it to the display's key first.
  Config config = config::default_config();
  config.target_display_id = "mon#target:1";
  config.display_profiles["mon#target:1"] = {true, MappingMode::match_aspect, config::full_surface,
                                             config::full_surface};
  std::vector<injector::DisplayEntry> displays{display(std::string(key))};
  apply_matched_aspect_region(config, displays, {std::string(key), "Landscape", config::full_surface, matched_ipad});
  EXPECT_EQ(config.target_display_id, std::string(key));
  ASSERT_TRUE(config.display_profiles.contains(std::string(key)));
  EXPECT_EQ(config.display_profiles[std::string(key)].ipad_region, matched_ipad);
}

} // namespace
} // namespace tessaline::core
