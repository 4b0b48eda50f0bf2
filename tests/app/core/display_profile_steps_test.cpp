/*
 * Checks the steps that carry mapping regions between the configuration and the stored profile of
 * the chosen display. matched_region copies the current regions out as a record and
 * save_matched_region hands that record to the config files; in the other direction
 * set_pencil_mapping and refit_ipad_region put the profile's regions into the configuration and
 * answer whether that changed anything. A recorder takes the place of the config files, keeps what
 * it was given and can be told to fail. The tests start from mapped(), whose current regions
 * differ from those of its stored profile.
 */
#include "app/core/display_profile_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "config_files_recorder.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using config::Config;
using config::DisplayMappingProfile;
using config::MappingMode;
using config::PencilMapping;
using config::RectConfig;

constexpr RectConfig kProfileIpad{0.1, 0.1, 0.8, 0.8};
constexpr RectConfig kProfileDisplay{0.0, 0.0, 0.5, 1.0};

injector::DisplayEntry display(std::string key, std::int32_t x, bool primary) {
  injector::DisplayEntry entry;
  entry.key = std::move(key);
  entry.name = entry.key;
  entry.x = x;
  entry.width = 2560;
  entry.height = 1440;
  entry.primary = primary;
  return entry;
}

// "side" is not the primary display, so a result for it shows that the configured target was
// followed and not the fallback.
const std::vector<injector::DisplayEntry> kDisplays = {display("main", 0, true), display("side", 2560, false)};

// Mapping onto "side", whose stored profile is a custom region.
Config mapped() {
  Config config = config::default_config();
  config.target_display_id = "side";
  // The profile takes the display region before the iPad region. Both are RectConfig values, so
  // swapping them would still compile.
  config.display_profiles["side"] = DisplayMappingProfile{false, MappingMode::custom, kProfileDisplay, kProfileIpad};
  config.ipad_orientation = "Portrait";
  config.ipad_region = {0.2, 0.3, 0.4, 0.5};
  config.display_region = {0.5, 0.5, 0.5, 0.5};
  return config;
}

TEST(MatchedRegion, CopiesTheConfigurationForTheChosenDisplaysProfile) {
  const auto matched = matched_region(mapped(), kDisplays);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->display_key, "side");
  EXPECT_EQ(matched->orientation, "Portrait");
  // These are the configuration's current regions, not the 0.1, 0.1, 0.8, 0.8 and 0, 0, 0.5, 1
  // stored in the profile.
  EXPECT_EQ(matched->ipad_region, (RectConfig{0.2, 0.3, 0.4, 0.5}));
  EXPECT_EQ(matched->display_region, (RectConfig{0.5, 0.5, 0.5, 0.5}));
}

TEST(MatchedRegion, NoneWithoutAStoredProfileOrDisplays) {
  Config config = mapped();
  config.display_profiles.clear();
  EXPECT_EQ(matched_region(config, kDisplays), std::nullopt);
  EXPECT_EQ(matched_region(mapped(), {}), std::nullopt);
  // A display whose key is contested has no configured key, so nothing is saved for it.
  Config ambiguous = mapped();
  // The profile for "side" is still stored here; the mark on its key alone is enough to stop the
  // record.
  ambiguous.ambiguous_display_sources.insert("side");
  EXPECT_EQ(matched_region(ambiguous, kDisplays), std::nullopt);
}

TEST(SaveMatchedRegion, SavesARecordAndLogsAFailure) {
  testing::ConfigFilesRecorder files;
  // An empty record is a normal input, since matched_region returns one when there is nothing to
  // save, and the files are then not touched.
  save_matched_region(files, std::nullopt, kDisplays);
  EXPECT_TRUE(files.saved.empty());

  const auto matched = matched_region(mapped(), kDisplays);
  save_matched_region(files, matched, kDisplays);
  ASSERT_EQ(files.saved.size(), 1u);
  EXPECT_EQ(files.saved[0].display_key, "side");
  EXPECT_EQ(files.saved_with_displays, 2u);

  ::tessaline::testing::LogCapture log;
  // The failure does not reach the caller: the step writes it to the log as a warning and returns.
  files.save_answer = fail("could not resolve home directory");
  save_matched_region(files, matched, kDisplays);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning [config] failed to save matched aspect region: could not resolve home directory"}));
}

TEST(RefreshDisplayProfiles, RefreshesTheCallersConfigurationAndLogsAFailure) {
  testing::ConfigFilesRecorder files;
  Config config = mapped();
  // The index the recorder writes into the configuration it is handed, which shows that the
  // refresh works on the caller's own object and not on a copy.
  files.refreshed_index = 1;
  refresh_display_profiles(files, config, kDisplays);
  EXPECT_EQ(files.refreshes, 1);
  EXPECT_EQ(config.display_index, 1u);

  ::tessaline::testing::LogCapture log;
  files.refresh_answer = fail("blocking config lock timed out");
  refresh_display_profiles(files, config, kDisplays);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning [config] failed to refresh display profiles: blocking config lock timed out"}));
}

TEST(SetPencilMapping, SwitchingToAbsoluteWithRefitAppliesTheProfile) {
  Config config = mapped();
  config.pencil_mapping = PencilMapping::Relative;
  // True here because the regions changed: the iPad region goes from 0.2, 0.3, 0.4, 0.5 to the
  // profile's 0.1, 0.1, 0.8, 0.8.
  EXPECT_TRUE(set_pencil_mapping(config, PencilMapping::Absolute, kDisplays, true));
  EXPECT_EQ(config.pencil_mapping, PencilMapping::Absolute);
  EXPECT_EQ(config.ipad_region, kProfileIpad);
  EXPECT_EQ(config.display_region, kProfileDisplay);
  // Applying it again changes nothing.
  EXPECT_FALSE(set_pencil_mapping(config, PencilMapping::Absolute, kDisplays, true));
}

TEST(SetPencilMapping, WithoutRefitOrToRelativeOnlyTheModeChanges) {
  for (auto [mode, refit] : {std::pair{PencilMapping::Absolute, false}, std::pair{PencilMapping::Relative, true}}) {
    Config config = mapped();
    // Starting in the opposite mode makes each call a real switch.
    config.pencil_mapping = mode == PencilMapping::Absolute ? PencilMapping::Relative : PencilMapping::Absolute;
    Config expected = config;
    expected.pencil_mapping = mode;
    // The answer is about the regions only, so it is false although the mode did change. Comparing
    // the whole configuration then proves that nothing besides the mode was touched.
    EXPECT_FALSE(set_pencil_mapping(config, mode, kDisplays, refit));
    EXPECT_EQ(config, expected);
  }
}

TEST(SetPencilMapping, ANaNInTheIpadRegionCountsAsAChange) {
  Config config = mapped();
  config.display_profiles["side"].ipad_region = config.ipad_region; // the profile would change nothing...
  config.ipad_region.width = std::numeric_limits<double>::quiet_NaN();
  config.display_profiles["side"].ipad_region.width = config.ipad_region.width;
  // ...but a NaN never compares equal, before or after.
  EXPECT_TRUE(set_pencil_mapping(config, PencilMapping::Absolute, kDisplays, true));
}

TEST(RefitIpadRegion, OnlyForAbsoluteMapping) {
  Config relative = mapped();
  relative.pencil_mapping = PencilMapping::Relative;
  const Config before = relative;
  // Relative mapping returns before the profile is applied, even though the stored profile differs
  // from the current regions.
  EXPECT_FALSE(refit_ipad_region(relative, kDisplays));
  EXPECT_EQ(relative, before);

  Config absolute = mapped();
  EXPECT_TRUE(refit_ipad_region(absolute, kDisplays));
  EXPECT_EQ(absolute.ipad_region, kProfileIpad);
}

TEST(RefitIpadRegion, AMatchedAspectProfileFollowsTheSurface) {
  Config config = mapped();
  // Both stored regions are the full surface, so a band in the result must have been worked out
  // from the aspect ratios and not copied from the profile.
  config.display_profiles["side"] =
      DisplayMappingProfile{true, MappingMode::match_aspect, config::full_surface, config::full_surface};
  config.ipad_orientation = "Landscape";
  // 2560 x 1440 is 16:9, wider than the 1133 x 744 iPad: full width, a centred band of the height.
  EXPECT_TRUE(refit_ipad_region(config, kDisplays, config::SurfaceSize{1133, 744}));
  EXPECT_DOUBLE_EQ(config.ipad_region.width, 1.0);
  // At 16:9 a width of 1133 needs a height of about 637.3, which is 0.857 of the 744 available.
  EXPECT_NEAR(config.ipad_region.height, (1133.0 / 744.0) / (16.0 / 9.0), 1e-9);
}

} // namespace
} // namespace tessaline::core
