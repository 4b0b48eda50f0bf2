/*
 * Checks how edits to the display mapping change a config record: picking the target display,
 * changing the area mode or the orientation, and storing regions. A mapping is held twice, as a
 * profile per display key and as top-level fields that mirror the target's profile. The tests pass
 * in the record, the display list and an optional iPad size, then compare the returned bool and
 * both copies of the mapping. The fixture supplies a default record and two monitors, and tests
 * with several independent edits copy the record first so that one edit can't affect the next.
 */
#include "app/settings/display_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/config/display_key_text.hpp"
#include "tests/app/settings/settings_files_fixture.hpp"

namespace tessaline::settings {
namespace {

using config::Config;
using config::DisplayMappingProfile;
using config::MappingMode;
using config::RectConfig;

const config::SurfaceSize ipad_pro{2732, 2048};
// Regions are fractions of a surface given as x, y, width and height, so this one covers the whole
// surface.
const RectConfig unit{0, 0, 1, 1};
// Both regions differ from unit and from each other, so a test can tell whether an edit kept,
// reset or swapped them.
const DisplayMappingProfile left_half{false, MappingMode::custom, {0, 0, 0.5, 1}, {0.1, 0.1, 0.8, 0.8}};

class DisplayEdits : public ::testing::Test {
protected:
  testing::LogCapture log; // repairs are logged
  // The first monitor is primary and the second is not; tests rely on this order when they pass an
  // index or take displays[0].
  std::vector<injector::DisplayEntry> displays{monitor(monitor_key, std::nullopt),
                                               monitor(other_key, std::nullopt, false)};
  Config record = config::default_config();
};

// A matching target id wins. With an id that matches nothing the index is ignored and the primary
// is taken; the index counts only when there is no id. Without a primary the first display is
// used, and an empty list gives no index.
TEST_F(DisplayEdits, SelectedDisplayIndex) {
  auto no_primary = displays;
  no_primary[0].primary = false;
  auto second_primary = displays;
  second_primary[0].primary = false;
  second_primary[1].primary = true;
  struct Case {
    const char* name;
    std::optional<std::string> target;
    std::uint64_t index;
    // Points at the local lists above, which therefore have to outlive the table.
    const std::vector<injector::DisplayEntry>* list;
    std::optional<std::size_t> expected;
  };
  const std::vector<injector::DisplayEntry> none;
  const Case cases[] = {
      {"the target's display", other_key, 0, &displays, 1},
      {"a target matching nothing: the primary, not the index", "gone", 1, &second_primary, 1},
      {"a target matching nothing: the primary", "gone", 1, &displays, 0},
      {"no target: the index", std::nullopt, 1, &displays, 1},
      {"no target, index out of range: the primary", std::nullopt, 5, &second_primary, 1},
      {"no primary: the first", "gone", 1, &no_primary, 0},
      {"no displays", std::nullopt, 0, &none, std::nullopt},
  };
  for (const auto& c : cases) {
    Config r = record;
    r.target_display_id = c.target;
    r.display_index = c.index;
    EXPECT_EQ(selected_display_index(r, *c.list), c.expected) << c.name;
  }
}

// A record without a stored mode gets one derived from its other fields: the aspect lock gives
// match_aspect, and a region that differs from the whole surface gives custom.
TEST_F(DisplayEdits, EffectiveAreaMode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(Config&)> setup;
    MappingMode expected;
  };
  const Case cases[] = {
      {"nothing set: full", [](Config&) {}, MappingMode::full},
      {"the stored mode wins",
       [](Config& r) {
         // The lock and the shifted region would each give another mode by themselves, so full can
         // only come from the stored mode.
         r.mapping_mode = MappingMode::full;
         r.lock_aspect = true;
         r.ipad_region.x = 0.5;
       },
       MappingMode::full},
      {"the aspect lock", [](Config& r) { r.lock_aspect = true; }, MappingMode::match_aspect},
      {"one number of the display region", [](Config& r) { r.display_region.height = 0.9; }, MappingMode::custom},
      {"one number of the iPad region", [](Config& r) { r.ipad_region.y = 0.1; }, MappingMode::custom},
      {"a NaN", [nan](Config& r) { r.ipad_region.width = nan; }, MappingMode::custom},
  };
  for (const auto& c : cases) {
    Config r = record;
    c.setup(r);
    EXPECT_EQ(effective_area_mode(r), c.expected) << c.name;
  }
}

// Under relative mapping the three region edits return false and leave the record equal to its
// copy, while the target can still be changed.
TEST_F(DisplayEdits, RelativeMappingRefusesRegionEditsButChoosesTheTarget) {
  record.pencil_mapping = config::PencilMapping::Relative;
  const Config before = record;
  EXPECT_FALSE(set_area_mode(record, displays, displays[0], MappingMode::full, ipad_pro));
  EXPECT_FALSE(set_absolute_orientation(record, displays, displays[0], "Portrait", ipad_pro));
  EXPECT_FALSE(store_custom_regions(record, displays, displays[0], {0, 0, 0.5, 0.5}, unit));
  EXPECT_EQ(record, before);
  EXPECT_TRUE(select_target_display(record, displays, 1, ipad_pro));
  EXPECT_EQ(record.target_display_id, other_key);
  EXPECT_EQ(record.display_index, 1u);
}

TEST_F(DisplayEdits, SelectingATargetKeepsTheOldTargetsRegionsForItsReturn) {
  const Config before = record;
  // The list has two displays, so index 2 is one past the end; the call returns false and changes
  // nothing.
  EXPECT_FALSE(select_target_display(record, displays, 2, ipad_pro));
  Config ambiguous = record;
  // The list holds the key in lower case. Marked ambiguous, the second monitor has no key to file
  // a profile under, so selecting it must fail before a field is touched.
  ambiguous.ambiguous_display_sources = {config::ascii_lower(other_key)};
  const Config ambiguous_before = ambiguous;
  EXPECT_FALSE(select_target_display(ambiguous, displays, 1, ipad_pro)) << "a display without a profile key";
  EXPECT_EQ(ambiguous, ambiguous_before);
  EXPECT_EQ(record, before);

  // A's regions live only in the top-level fields, as before any display had a profile.
  record.display_region = {0.25, 0, 0.5, 1};
  record.mapping_mode = MappingMode::custom;
  // Leaving the first monitor must save its top-level regions as a profile before the second
  // monitor's mapping overwrites them; otherwise they would be lost.
  ASSERT_TRUE(select_target_display(record, displays, 1, ipad_pro));
  EXPECT_EQ(record.display_profiles.at(monitor_key).display_region, (RectConfig{0.25, 0, 0.5, 1}));
  EXPECT_EQ(record.target_display_id, other_key);
  EXPECT_EQ(record.display_index, 1u);
  EXPECT_EQ(record.mapping_mode, MappingMode::match_aspect) << "B starts from the default profile";
  EXPECT_FALSE(record.pending_source_preference);

  // Going back reads the profile saved above, so x 0.25 and width 0.5 return together with the
  // custom mode.
  ASSERT_TRUE(select_target_display(record, displays, 0, ipad_pro));
  EXPECT_EQ(record.display_region, (RectConfig{0.25, 0, 0.5, 1}));
  EXPECT_EQ(record.ipad_region, unit);
  EXPECT_EQ(record.mapping_mode, MappingMode::custom);
  EXPECT_EQ(record.target_display_id, monitor_key);
  EXPECT_EQ(record.display_index, 0u);
}

// The target already has a stored profile, so selecting it has only to copy that into the
// top-level fields. The marker text under other_key must survive, which shows that the selection
// recorded no new edit for that profile.
TEST_F(DisplayEdits, AnEqualStoredProfileIsAppliedWithoutBeingStoredAgain) {
  record.display_profiles[other_key] = left_half;
  record.display_profiles[monitor_key] = left_half;
  record.target_display_id = monitor_key;
  record.pending_source_profile_edits[other_key] = "left from an earlier edit";
  ASSERT_TRUE(select_target_display(record, displays, 1, std::nullopt));
  EXPECT_EQ(record.display_region, left_half.display_region);
  EXPECT_EQ(record.mapping_mode, MappingMode::custom);
  EXPECT_EQ(record.pending_source_profile_edits.at(other_key), "left from an earlier edit");
}

// The display's own id is the source-qualified one, but the alias sends its profile to
// monitor_key. The target id becomes the key and the source goes into pending_source_preference.
// display_source_id gives no source when the key already is the display's id, or when the display
// isn't source-qualified.
TEST_F(DisplayEdits, ASourceQualifiedDisplayNamesItsSourceBesideItsKey) {
  // The file moved the source-qualified identifier's profile to the adapter key.
  const std::vector<injector::DisplayEntry> list{monitor(monitor_source, std::nullopt)};
  record.display_profile_aliases = {{monitor_source, monitor_key}};
  record.display_profiles[monitor_key] = left_half;
  record.target_display_id = "gone";
  ASSERT_EQ(config::resolve_profile_key(record, list[0], list), monitor_key);
  ASSERT_TRUE(select_target_display(record, list, 0, std::nullopt));
  EXPECT_EQ(record.target_display_id, monitor_key);
  EXPECT_EQ(record.pending_source_preference, monitor_source);
  EXPECT_EQ(display_source_id(list[0], monitor_key), monitor_source);
  EXPECT_EQ(display_source_id(list[0], monitor_source), std::nullopt);
  EXPECT_EQ(display_source_id(displays[0], "another key"), std::nullopt) << "not source-qualified";
}

TEST_F(DisplayEdits, AreaModes) {
  record.target_display_id = monitor_key;
  record.display_profiles[monitor_key] = left_half;
  const auto& a = displays[0];

  // Full discards both custom regions, in the profile and in the top-level copy.
  Config full = record;
  ASSERT_TRUE(set_area_mode(full, displays, a, MappingMode::full, ipad_pro));
  EXPECT_EQ(full.display_profiles.at(monitor_key), (DisplayMappingProfile{false, MappingMode::full, unit, unit}));
  EXPECT_EQ(full.display_region, unit);
  EXPECT_FALSE(full.lock_aspect);

  Config custom = record;
  ASSERT_TRUE(set_area_mode(custom, displays, a, MappingMode::custom, ipad_pro));
  EXPECT_EQ(custom.display_profiles.at(monitor_key), left_half);
  EXPECT_EQ(custom.ipad_region, left_half.ipad_region);

  // Without an iPad size no fit can be worked out, so the mode and the lock change but both
  // regions stay as they were.
  Config unknown_surface = record;
  ASSERT_TRUE(set_area_mode(unknown_surface, displays, a, MappingMode::match_aspect, std::nullopt));
  EXPECT_EQ(unknown_surface.display_profiles.at(monitor_key),
            (DisplayMappingProfile{true, MappingMode::match_aspect, left_half.display_region, left_half.ipad_region}));
  EXPECT_TRUE(unknown_surface.lock_aspect);

  Config fitted = record;
  // The whole 1920x1080 display has aspect 1.7778 and the iPad 2732/2048 = 1.3340. At full width
  // the height is 1.3340/1.7778 = 0.750366, and centring leaves (1 - 0.750366)/2 = 0.124817 above
  // it.
  fitted.display_profiles[monitor_key].display_region = unit;
  ASSERT_TRUE(set_area_mode(fitted, displays, a, MappingMode::match_aspect, ipad_pro));
  const auto& ipad = fitted.display_profiles.at(monitor_key).ipad_region;
  EXPECT_EQ(ipad.x, 0.0);
  EXPECT_EQ(ipad.width, 1.0);
  EXPECT_NEAR(ipad.height, 0.750366, 1e-6);
  EXPECT_NEAR(ipad.y, 0.124817, 1e-6);
  EXPECT_EQ(fitted.ipad_region, ipad);
  EXPECT_TRUE(fitted.lock_aspect);

  Config other = record;
  EXPECT_FALSE(set_area_mode(other, displays, displays[1], MappingMode::full, ipad_pro)) << "not the target";
  EXPECT_EQ(other, record);
}

TEST_F(DisplayEdits, AStoredProfileIsKeptAsGivenAndMirroredRepaired) {
  // The display region has width 0, and the lock flag is true although the mode is custom. The
  // profile keeps both as given, while the top-level fields get a usable region and a lock that
  // follows the mode.
  const DisplayMappingProfile broken{true, MappingMode::custom, {0.5, 0, 0, 1}, {0.2, 0.2, 0.5, 0.5}};
  store_display_profile(record, displays[0], monitor_key, broken);
  EXPECT_EQ(record.display_profiles.at(monitor_key), broken);
  EXPECT_EQ(record.display_region, unit) << "an empty region is mirrored as the whole display";
  EXPECT_EQ(record.ipad_region, broken.ipad_region);
  EXPECT_FALSE(record.lock_aspect) << "only a matched aspect is locked";
  EXPECT_EQ(record.mapping_mode, MappingMode::custom);
  EXPECT_FALSE(log.lines().empty());
}

TEST_F(DisplayEdits, AbsoluteOrientation) {
  record.target_display_id = monitor_key;
  record.display_profiles[monitor_key] = left_half;
  const auto& a = displays[0];
  const Config before = record;
  // Landscape leaves the default record as it is, and false reports that nothing changed.
  EXPECT_FALSE(set_absolute_orientation(record, displays, a, "Landscape", ipad_pro));
  EXPECT_EQ(record, before);

  // In custom mode a turn resets the iPad region to the whole surface but keeps the display
  // region.
  Config custom = record;
  ASSERT_TRUE(set_absolute_orientation(custom, displays, a, "Portrait", ipad_pro));
  EXPECT_EQ(custom.ipad_orientation, "Portrait");
  EXPECT_EQ(custom.display_profiles.at(monitor_key).ipad_region, unit);
  EXPECT_EQ(custom.display_profiles.at(monitor_key).display_region, left_half.display_region);

  Config matched = record;
  matched.display_profiles[monitor_key] = {true, MappingMode::match_aspect, unit, unit};
  ASSERT_TRUE(set_absolute_orientation(matched, displays, a, "Portrait", ipad_pro));
  const auto& ipad = matched.display_profiles.at(monitor_key).ipad_region;
  EXPECT_EQ(ipad, config::matched_aspect_region(1920, 1080, unit, "Portrait", ipad_pro));
  EXPECT_NEAR(ipad.height, (2048.0 / 2732.0) / (1920.0 / 1080.0), 1e-9) << "the iPad's aspect inverted";

  // With no iPad size the fit can't be redone for Portrait, so the old 0.2 to 0.8 band gives way
  // to the whole surface.
  Config unknown = record;
  unknown.display_profiles[monitor_key] = {true, MappingMode::match_aspect, unit, {0, 0.2, 1, 0.6}};
  ASSERT_TRUE(set_absolute_orientation(unknown, displays, a, "Portrait", std::nullopt));
  EXPECT_EQ(unknown.display_profiles.at(monitor_key).ipad_region, unit);
}

} // namespace
} // namespace tessaline::settings
