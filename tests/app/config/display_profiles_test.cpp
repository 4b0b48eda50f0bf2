/*
 * Checks how a display is chosen, how its stored profile is found, and how profiles, aliases and
 * observations are kept up to date as displays change. Each selection or profile test starts from
 * default_config, sets the few fields it needs, passes a hand-built list of displays and inspects
 * the result or the changed Config. Keys come in an adapter form, a source form and shorter forms
 * that end at the target or the monitor. The whole list is passed along because a key's meaning
 * can depend on which other displays are present. The aspect cases at the top supply the expected
 * regions that later tests reuse.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/config/config_debug.hpp"
#include "app/config/display_profiles.hpp"
#include "app/config/mapping_profile.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::config {
namespace {

// The default size is 16:9, so matching it to the ipad surface below gives the landscape region.
// The source argument becomes alias_key, a second name for the same display. The path is marked
// confirmed because an alias is not followed without it; the alias test turns it off to show that.
DisplayEntry display(std::string key, std::optional<std::string> source = std::nullopt, bool primary = false,
                     std::int32_t width = 2560, std::int32_t height = 1440) {
  DisplayEntry entry;
  entry.key = std::move(key);
  entry.alias_key = std::move(source);
  entry.name = "Display";
  entry.width = width;
  entry.height = height;
  entry.path_confirmed = true;
  entry.primary = primary;
  return entry;
}

constexpr SurfaceSize ipad{1133, 744};

// Matched regions come out of divisions, so they are compared within 1e-12. Regions that should be
// passed through untouched are compared with == in the tests instead.
void expect_rect_near(const RectConfig& actual, const RectConfig& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-12) << debug_string(actual);
  EXPECT_NEAR(actual.y, expected.y, 1e-12) << debug_string(actual);
  EXPECT_NEAR(actual.width, expected.width, 1e-12) << debug_string(actual);
  EXPECT_NEAR(actual.height, expected.height, 1e-12) << debug_string(actual);
}

struct AspectCase {
  std::string name;
  std::int32_t width;
  std::int32_t height;
  RectConfig display_region;
  std::string orientation;
  std::optional<SurfaceSize> surface;
  RectConfig expected; // worked out by hand from the sides, see the numbers in each name
};

// GoogleTest finds this overload through the type's namespace and shows the case by its name
// instead of dumping its bytes.
void PrintTo(const AspectCase& c, std::ostream* out) { *out << c.name; }

class AspectCases : public ::testing::TestWithParam<AspectCase> {};

TEST_P(AspectCases, MatchesTheDisplayRegion) {
  const auto& c = GetParam();
  expect_rect_near(matched_aspect_region(c.width, c.height, c.display_region, c.orientation, c.surface), c.expected);
}

// 1133/744 = 1.52285 against 16:9 = 1.77778: full width, height 0.856603.
const RectConfig landscape{0, 0.07169858870967738, 1, 0.8566028225806452};
// 744/1133 = 0.65667 against 16:9: full width, height 0.369373.
const RectConfig portrait{0, 0.3153133274492498, 1, 0.36937334510150044};

// The fitted region spans one side fully and is centred along the other: with height 0.856603 the
// rest is 0.143397, and half of it gives y = 0.071699. The rows also fix that the orientation text
// is case-sensitive, with anything but "Portrait" here treated as landscape, that the order of the
// surface's sides does not matter, and that a missing surface or a zero side falls back to
// 1133x744.
const AspectCase aspect_cases[] = {
    {"Landscape", 2560, 1440, full_surface, "Landscape", ipad, landscape},
    {"Portrait", 2560, 1440, full_surface, "Portrait", ipad, portrait},
    {"PortraitIsExact", 2560, 1440, full_surface, "portrait", ipad, landscape},
    {"SurfaceGivenTheOtherWayRound", 2560, 1440, full_surface, "Landscape", SurfaceSize{744, 1133}, landscape},
    {"NoSurfaceFallsBackTo1133x744", 2560, 1440, full_surface, "Landscape", std::nullopt, landscape},
    {"ZeroSurfaceFallsBack", 2560, 1440, full_surface, "Landscape", SurfaceSize{0, 744}, landscape},
    {"HeightBelowOneIsSixteenByNine", 100, 0, full_surface, "Landscape", ipad, landscape},
    // 1440/2560 = 0.5625 is narrower than the iPad: height 1, width 0.5625 / 1.52285 = 0.369373.
    {"TallDisplay", 1440, 2560, full_surface, "Landscape", ipad, {0.3153133274492498, 0, 0.36937334510150044, 1}},
    // Half of a 16:9 display is 0.888889: width 0.888889 / 1.52285 = 0.583701.
    {"HalfDisplayRegion",
     2560,
     1440,
     {0, 0, 0.5, 1},
     "Landscape",
     ipad,
     {0.20814945572227128, 0, 0.5837010885554574, 1}},
};

// The row's name becomes the test's suffix, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Profiles, AspectCases, ::testing::ValuesIn(aspect_cases),
                         [](const auto& info) { return info.param.name; });

// The first display is both primary and at the configured index, so only the target id can lead to
// 1.
TEST(DisplaySelection, TargetDisplayWinsOverIndex) {
  Config config = default_config();
  config.target_display_id = "b#target:2#adapter:x";
  config.display_index = 0;
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x", std::nullopt, true),
                                     display("b#target:2#adapter:x")};
  EXPECT_EQ(chosen_display_index(config, displays), 1U);
}

// Index 0 is valid here and would pick the first display, so a result of 1 proves that a target
// which is set but absent skips the index.
TEST(DisplaySelection, UnpluggedTargetSelectsThePrimaryNotTheIndex) {
  Config config = default_config();
  config.target_display_id = "gone#target:9#adapter:x";
  config.display_index = 0;
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x"), display("b#target:2#adapter:x", {}, true)};
  EXPECT_EQ(chosen_display_index(config, displays), 1U);
  auto selection = select_display_mapping(config, displays, std::nullopt);
  ASSERT_TRUE(selection.has_value());
  // The selection's name is the display's key, not the entry's own name, which is "Display" for
  // every entry built here.
  EXPECT_EQ(selection->name, "b#target:2#adapter:x");
  // The missing target is kept, so the same display is chosen again once it is back in the list.
  EXPECT_EQ(config.target_display_id, "gone#target:9#adapter:x");
}

// Index 5 in a list of two falls back to the primary display, and with no primary to the first
// one.
TEST(DisplaySelection, IndexBeyondTheListSelectsPrimaryThenFirst) {
  Config config = default_config();
  config.display_index = 5;
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x"), display("b#target:2#adapter:x", {}, true)};
  EXPECT_EQ(chosen_display_index(config, displays), 1U);
  displays[1].primary = false;
  EXPECT_EQ(chosen_display_index(config, displays), 0U);
  select_display_mapping(config, displays, std::nullopt);
  // Selecting does not clamp the stored index to the fallback, so it can apply again when the list
  // is long enough.
  EXPECT_EQ(config.display_index, 5U);
  config.display_index = 1;
  EXPECT_EQ(chosen_display_index(config, displays), 1U);
}

TEST(DisplaySelection, EmptyListChangesNothing) {
  Config config = default_config();
  // A value that differs from the default makes an unwanted reset visible in the comparisons
  // below.
  config.ipad_region = {0.5, 0, 0.5, 1};
  Config before = config;
  EXPECT_EQ(select_display_mapping(config, {}, ipad), std::nullopt);
  EXPECT_EQ(config, before);
  refresh_profiles(config, {});
  EXPECT_EQ(config, before);
}

// The stored iPad region is the full surface, but matching 1133x744 to a 16:9 display gives height
// 0.856603. The new region goes into the top-level fields, and the flag tells the caller that it
// differs from the profile.
TEST(DisplaySelection, StoredProfileIsMirroredAndMatchedRegionChangeIsReported) {
  Config config = default_config();
  config.target_display_id = "a#target:1#adapter:x";
  config.display_profiles["a#target:1#adapter:x"] = {true, MappingMode::match_aspect, full_surface, full_surface};
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x")};

  auto selection = select_display_mapping(config, displays, ipad);
  ASSERT_TRUE(selection.has_value());
  EXPECT_TRUE(selection->matched_region_changed);
  expect_rect_near(config.ipad_region, landscape);
  EXPECT_EQ(config.mapping_mode, MappingMode::match_aspect);
  EXPECT_TRUE(config.lock_aspect);

  // Once stored, the same match is no change.
  config.display_profiles["a#target:1#adapter:x"].ipad_region = config.ipad_region;
  // The calculation gives the very region just stored, so there is nothing to report.
  EXPECT_FALSE(select_display_mapping(config, displays, ipad)->matched_region_changed);
}

// The iPad surface is given, yet a custom profile is mirrored as stored: matching applies only to
// match_aspect.
TEST(DisplaySelection, CustomProfileKeepsItsRegions) {
  Config config = default_config();
  config.target_display_id = "a#target:1#adapter:x";
  config.display_profiles["a#target:1#adapter:x"] = {false, MappingMode::custom, {0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}};
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x")};
  EXPECT_FALSE(select_display_mapping(config, displays, ipad)->matched_region_changed);
  EXPECT_EQ(config.display_region, (RectConfig{0, 0, 0.5, 1}));
  EXPECT_EQ(config.ipad_region, (RectConfig{0.5, 0, 0.5, 1}));
  EXPECT_EQ(config.mapping_mode, MappingMode::custom);
  EXPECT_FALSE(config.lock_aspect);
}

// In relative mode a stored profile is used as it is, even in match_aspect mode, while a display
// without one gets a freshly matched region.
TEST(DisplaySelection, RelativeMappingUsesStoredProfileOrMatchesTheDisplay) {
  Config config = default_config();
  config.pencil_mapping = PencilMapping::Relative;
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x")};
  // With no profiles at all the top-level mapping would be used, as the next test shows. An
  // unrelated profile rules that out.
  config.display_profiles["other"] = {};
  // No profile is stored for this display, so there is no stored region from which the match could
  // differ.
  EXPECT_FALSE(select_display_mapping(config, displays, ipad)->matched_region_changed);
  expect_rect_near(config.ipad_region, landscape);
  EXPECT_EQ(config.mapping_mode, MappingMode::match_aspect);
  select_display_mapping(config, displays, std::nullopt);
  // Without a known surface the fallback is the full surface. This is unlike
  // matched_aspect_region, which assumes 1133x744 when called directly.
  EXPECT_EQ(config.ipad_region, full_surface);

  config.display_profiles["a#target:1#adapter:x"] = {true, MappingMode::match_aspect, full_surface, {0, 0.1, 1, 0.8}};
  EXPECT_FALSE(select_display_mapping(config, displays, ipad)->matched_region_changed);
  // Height 0.8 is kept although matching would give 0.856603.
  EXPECT_EQ(config.ipad_region, (RectConfig{0, 0.1, 1, 0.8}));
}

// While no profile exists, the top-level fields are the only record of the user's mapping, so they
// serve the display in use. Any other display starts from match_aspect, here with full regions
// because no surface is passed.
TEST(DisplayProfiles, FirstDisplayWithoutProfilesUsesTheTopLevelMapping) {
  Config config = default_config();
  config.mapping_mode = MappingMode::custom;
  config.ipad_region = {0, 0, 0.5, 0.5};
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x")};
  auto mapping = profile_mapping_for_display(config, displays[0], displays, ipad);
  EXPECT_EQ(mapping, (DisplayMappingProfile{false, MappingMode::custom, full_surface, {0, 0, 0.5, 0.5}}));
  // Not for a display other than the target.
  config.target_display_id = "b";
  mapping = profile_mapping_for_display(config, displays[0], displays, std::nullopt);
  EXPECT_EQ(mapping, (DisplayMappingProfile{true, MappingMode::match_aspect, full_surface, full_surface}));
}

// The first display is known only by its source name, and two others list that name as their
// alias, one of them in capitals. Names are compared without regard to case, so there are two
// claimants and the profile stored under exactly that name is not used.
TEST(DisplayProfiles, SourceClaimedByTwoDisplaysHasNoKeyAndFallsBack) {
  Config config = default_config();
  config.display_profiles["m#target:1#source:s"] = {false, MappingMode::custom, full_surface, {0, 0, 0.5, 0.5}};
  std::vector<DisplayEntry> displays{display("m#target:1#source:s"), display("one", "m#target:1#source:s"),
                                     display("two", "M#TARGET:1#SOURCE:S")};
  EXPECT_EQ(resolve_profile_key(config, displays[0], displays), std::nullopt);
  auto mapping = profile_mapping_for_display(config, displays[0], displays, ipad);
  EXPECT_EQ(mapping.mode, MappingMode::match_aspect);
  expect_rect_near(mapping.ipad_region, landscape);
  EXPECT_EQ(profile_mapping_for_display(config, displays[0], displays, std::nullopt).ipad_region, full_surface);
  // The same name twice is one claimant.
  displays[2].key = "ONE";
  // "one" and "ONE" are the same display, so the claim is no longer disputed and the source name
  // is a valid key again.
  EXPECT_EQ(resolve_profile_key(config, displays[0], displays), "m#target:1#source:s");
}

// The listed name is in lower case and still rules out the display's mixed-case key.
TEST(DisplayProfiles, AmbiguousAndUnverifiedSourceNamesHaveNoKey) {
  Config config = default_config();
  config.ambiguous_display_sources = {"m#target:1#source:s"};
  std::vector<DisplayEntry> displays{display("M#target:1#source:S"), display("m#target:2#source:t")};
  EXPECT_EQ(resolve_profile_key(config, displays[0], displays), std::nullopt);
  // The key resolves although no profile is stored under it: a key says where a profile belongs,
  // not that there is one.
  EXPECT_EQ(resolve_profile_key(config, displays[1], displays), "m#target:2#source:t");
  config.source_ownership_unverified = true;
  // The same display had a key two lines earlier. While ownership is unverified, its source name
  // is not accepted even though nothing marks it as ambiguous.
  EXPECT_EQ(resolve_profile_key(config, displays[1], displays), std::nullopt);
}

// An alias leads from a source name to the adapter name that holds the profile. It is refused when
// the adapter-named display is itself in the list, since two displays would then share one
// profile, and when the path is not confirmed.
TEST(DisplayProfiles, AliasResolvesOnlyWhenItApplies) {
  Config config = default_config();
  config.display_profile_aliases = {{"m#target:1#source:s", "m#target:1#adapter:a"}};
  config.display_profiles["m#target:1#adapter:a"] = {};
  std::vector<DisplayEntry> displays{display("m#target:1#source:s")};
  EXPECT_EQ(resolve_profile_key(config, displays[0], displays), "m#target:1#adapter:a");
  // The adapter-form display itself is present: the alias does not stand in for it.
  displays.push_back(display("m#target:1#adapter:a"));
  EXPECT_EQ(resolve_profile_key(config, displays[0], displays), std::nullopt);
  // Back to the single display that resolved before, so that the unconfirmed path is the only
  // cause of the next result.
  displays.pop_back();
  displays[0].path_confirmed = false;
  EXPECT_EQ(resolve_profile_key(config, displays[0], displays), std::nullopt);
}

// An observation records which adapter name a source was seen with, under the source name in lower
// case. Seeing the same pair again in other capitals is no conflict.
TEST(DisplayProfiles, SourceSeenWithTwoNamesBecomesAmbiguous) {
  Config config = default_config();
  observe_source(config, "Mon#target:1#source:\\\\.\\DISPLAY1", "mon#target:1#adapter:a");
  EXPECT_EQ(config.observed_display_sources,
            (std::map<std::string, std::string>{{"mon#target:1#source:\\\\.\\display1", "mon#target:1#adapter:a"}}));
  observe_source(config, "mon#target:1#source:\\\\.\\display1", "MON#target:1#adapter:A");
  EXPECT_TRUE(config.ambiguous_display_sources.empty());
  // The source now stands for both adapter:a and adapter:b, so it can no longer identify one
  // display. It moves from the observations to the ambiguous names.
  observe_source(config, "mon#target:1#source:\\\\.\\display1", "mon#target:1#adapter:b");
  EXPECT_TRUE(config.observed_display_sources.empty());
  EXPECT_EQ(config.ambiguous_display_sources, (std::set<std::string>{"mon#target:1#source:\\\\.\\display1"}));
  // Once ambiguous it stays out of the observations.
  observe_source(config, "mon#target:1#source:\\\\.\\display1", "mon#target:1#adapter:a");
  EXPECT_TRUE(config.observed_display_sources.empty());
}

// An existing alias counts as earlier evidence. adapter:a agrees with it, while adapter:b
// contradicts it and makes the source ambiguous at once.
TEST(DisplayProfiles, SourceAliasedToAnotherNameBecomesAmbiguous) {
  Config config = default_config();
  config.display_profile_aliases = {{"m#target:1#source:s", "m#target:1#adapter:a"}};
  observe_source(config, "m#target:1#source:s", "m#target:1#adapter:a");
  EXPECT_TRUE(config.ambiguous_display_sources.empty());
  observe_source(config, "M#target:1#source:s", "m#target:1#adapter:b");
  EXPECT_EQ(config.ambiguous_display_sources, (std::set<std::string>{"m#target:1#source:s"}));
  EXPECT_TRUE(config.observed_display_sources.empty());
}

// A source listed as ambiguous cannot say whose profile it holds, and an aliased source has its
// profile under the adapter name, so entries under both are dropped. The first is found despite
// its capitals.
TEST(DisplayProfiles, PruneRemovesAmbiguousAndAliasedProfilesAndResetsTheMapping) {
  Config config = default_config();
  config.ambiguous_display_sources = {"a#target:1#source:s"};
  config.display_profile_aliases = {{"b#target:2#source:t", "b#target:2#adapter:x"}};
  config.display_profiles = {{"A#target:1#source:S", {}}, {"b#target:2#source:t", {}}, {"keep", {}}};
  config.ipad_region = {0, 0, 0.5, 0.5};
  config.mapping_mode = MappingMode::custom;
  prune_ambiguous_profiles(config);
  EXPECT_EQ(config.display_profiles.size(), 1U);
  EXPECT_TRUE(config.display_profiles.contains("keep"));
  EXPECT_EQ(config.ipad_region, (RectConfig{0, 0, 0.5, 0.5})); // profiles remain: the mapping stays

  config.display_profiles.clear();
  // The map is already empty, so this call removes nothing. The mapping is reset because no
  // profile is left, not because one was just dropped.
  prune_ambiguous_profiles(config);
  EXPECT_EQ(config.ipad_region, full_surface);
  EXPECT_EQ(config.mapping_mode, MappingMode::match_aspect);
  EXPECT_TRUE(config.lock_aspect);
}

// The display is chosen through index 1. Its key becomes the target and the key of the new
// profile, so later selections no longer depend on the index.
TEST(DisplayProfiles, SeedStoresTheCurrentMappingForTheChosenDisplay) {
  Config config = default_config();
  config.mapping_mode = MappingMode::custom;
  config.display_region = {0, 0, 0.5, 1};
  config.display_index = 1;
  std::vector<DisplayEntry> displays{display("a#target:1#adapter:x"), display("b#target:2#adapter:x")};
  seed_first_profile(config, displays);
  EXPECT_EQ(config.target_display_id, "b#target:2#adapter:x");
  EXPECT_EQ(config.display_profiles,
            (std::map<std::string, DisplayMappingProfile>{
                {"b#target:2#adapter:x", {false, MappingMode::custom, {0, 0, 0.5, 1}, full_surface}}}));

  Config unverified = default_config();
  unverified.source_ownership_unverified = true;
  // Nothing is stored while ownership is unverified, even though both displays have adapter names.
  seed_first_profile(unverified, displays);
  EXPECT_TRUE(unverified.display_profiles.empty());
  EXPECT_EQ(unverified.target_display_id, std::nullopt);
}

// The display is listed by its adapter name and has a source name too. Refreshing records the pair
// as an alias, so the profile can still be found if only the source name is reported later. The
// alias keeps the source's capitals, unlike observe_source, and is not also recorded as an
// observation.
TEST(DisplayProfiles, RefreshAddsAnAliasForTheSourceOfAProfiledDisplay) {
  Config config = default_config();
  config.target_display_id = "m#target:1#adapter:a";
  config.display_profiles["m#target:1#adapter:a"] = {};
  std::vector<DisplayEntry> displays{display("m#target:1#adapter:a", "M#target:1#source:S")};
  refresh_profiles(config, displays);
  EXPECT_EQ(config.display_profile_aliases,
            (std::map<std::string, std::string>{{"M#target:1#source:S", "m#target:1#adapter:a"}}));
  EXPECT_TRUE(config.observed_display_sources.empty());
  // The alias is one the normalisation keeps.
  Config again = config;
  refresh_profiles(again, displays);
  // A second refresh with the same displays must change nothing.
  EXPECT_EQ(again, config);
}

// The stored key stops at the target and only one listed display fits it. The profile and the
// target id move together to the full key and the old entry goes; if just one of them moved, the
// target would point to a key without a profile.
TEST(DisplayProfiles, DisplayOnAnotherPortCarriesItsProfileAndTarget) {
  const DisplayMappingProfile custom{false, MappingMode::custom, {0, 0, 0.5, 1}, {0.25, 0, 0.5, 1}};
  Config config = default_config();
  config.target_display_id = "mon#target:4";
  config.display_profiles["mon#target:4"] = custom;
  std::vector<DisplayEntry> displays{display("mon#target:4#adapter:port-b"), display("other#target:7#adapter:a")};
  refresh_profiles(config, displays);
  EXPECT_EQ(config.target_display_id, "mon#target:4#adapter:port-b");
  EXPECT_EQ(config.display_profiles,
            (std::map<std::string, DisplayMappingProfile>{{"mon#target:4#adapter:port-b", custom}}));

  // Keyed by the monitor alone, the profile follows the monitor to a new target.
  Config by_monitor = default_config();
  by_monitor.target_display_id = "mon";
  by_monitor.display_profiles["mon"] = custom;
  std::vector<DisplayEntry> moved{display("mon#target:9#adapter:port-c")};
  refresh_profiles(by_monitor, moved);
  EXPECT_EQ(by_monitor.target_display_id, "mon#target:9#adapter:port-c");
  EXPECT_EQ(by_monitor.display_profiles,
            (std::map<std::string, DisplayMappingProfile>{{"mon#target:9#adapter:port-c", custom}}));
}

// Both displays fit the key "mon", so neither can be preferred and the profile and target stay as
// they are.
TEST(DisplayProfiles, NoMoveWhenAnotherDisplaySharesTheMonitor) {
  const DisplayMappingProfile custom{false, MappingMode::custom, {0, 0, 0.5, 1}, {0.25, 0, 0.5, 1}};
  Config config = default_config();
  config.target_display_id = "mon";
  config.display_profiles["mon"] = custom;
  std::vector<DisplayEntry> displays{display("mon#target:9#adapter:port-c"), display("mon#target:3#adapter:port-d")};
  refresh_profiles(config, displays);
  EXPECT_EQ(config.target_display_id, "mon");
  EXPECT_EQ(config.display_profiles, (std::map<std::string, DisplayMappingProfile>{{"mon", custom}}));
}

// The raw fields are lock, mode, display region and iPad region. With nothing given the result is
// match_aspect.
TEST(DisplayProfiles, ProfileFromRawFillsWhatIsMissing) {
  EXPECT_EQ(profile_from_raw({}), (DisplayMappingProfile{true, MappingMode::match_aspect, full_surface, full_surface}));
  // No mode is given and the lock is off, so the regions decide: one smaller than the full surface
  // means custom, and none means full.
  EXPECT_EQ(profile_from_raw({false, std::nullopt, std::nullopt, RectConfig{0, 0, 0.5, 1}}),
            (DisplayMappingProfile{false, MappingMode::custom, full_surface, {0, 0, 0.5, 1}}));
  EXPECT_EQ(profile_from_raw({false, std::nullopt, std::nullopt, std::nullopt}),
            (DisplayMappingProfile{false, MappingMode::full, full_surface, full_surface}));
  // A given mode outranks the lock, which is set to agree with it.
  EXPECT_EQ(profile_from_raw({false, MappingMode::match_aspect, std::nullopt, std::nullopt}),
            (DisplayMappingProfile{true, MappingMode::match_aspect, full_surface, full_surface}));
  // The capture has to exist before the call whose warning it collects.
  testing::LogCapture log;
  // x 0.5 plus width 0.6 reaches 1.1, past the edge at 1. Only that rectangle is replaced and the
  // mode stays custom.
  EXPECT_EQ(profile_from_raw({std::nullopt, MappingMode::custom, RectConfig{0.5, 0, 0.6, 1}, std::nullopt}),
            (DisplayMappingProfile{false, MappingMode::custom, full_surface, full_surface}));
  // Exactly one line is expected: the iPad region is merely absent, which gives no warning.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning [config] invalid display mapping rectangle — using the full surface"});
}

// Without a stored mode the lock is looked at first, then the regions: locked means match_aspect,
// full regions mean full, and a partial region means custom.
TEST(DisplayProfiles, EffectiveMappingInfersTheMode) {
  Config config = default_config();
  EXPECT_EQ(effective_mapping(config).mode, MappingMode::full);
  config.lock_aspect = true;
  EXPECT_EQ(effective_mapping(config).mode, MappingMode::match_aspect);
  config.lock_aspect = false;
  config.ipad_region = {0, 0, 0.5, 1};
  EXPECT_EQ(effective_mapping(config),
            (DisplayMappingProfile{false, MappingMode::custom, full_surface, {0, 0, 0.5, 1}}));
  config.mapping_mode = MappingMode::full;
  // An explicit mode ends the inference. For full, the partial iPad region still in the config is
  // replaced by the full surface in the result.
  EXPECT_EQ(effective_mapping(config), (DisplayMappingProfile{false, MappingMode::full, full_surface, full_surface}));
}

} // namespace
} // namespace tessaline::config
