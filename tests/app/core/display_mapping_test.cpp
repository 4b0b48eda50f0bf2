/*
 * Checks how the configuration and the list of active displays become one chosen display and the
 * mapping onto it. A table of cases drives choose_display_index, build_mapping and
 * target_display_key together, because the three have to agree on the display. build_mapping
 * returns its warnings and summary as data, and log_mapping_choice turns them into log lines, so
 * the texts are checked both ways. The last tests cover the bounds list and the reading of the
 * iPad orientation.
 */
#include "app/core/display_mapping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using config::Config;
using injector::DisplayEntry;

// Every entry is 1920 x 1080 at y 0 with the same DPI both ways, so a case varies only the key,
// name, x position, DPI and primary flag.
DisplayEntry display(std::string key, std::string name, std::int32_t x, std::uint32_t dpi = 96, bool primary = false) {
  DisplayEntry entry;
  entry.key = std::move(key);
  entry.name = std::move(name);
  entry.x = x;
  entry.y = 0;
  entry.width = 1920;
  entry.height = 1080;
  entry.dpi_x = dpi;
  entry.dpi_y = dpi;
  entry.primary = primary;
  return entry;
}

// Three displays, the middle one primary.
const std::vector<DisplayEntry> kThree = {display("left", "Left", -1920),
                                          display("main", "Main (primary)", 0, 96, true),
                                          display("right", "Right", 1920, 144)};
// Without a primary flag the last fallback shows: the first entry is taken, although the warning
// still says "using primary".
const std::vector<DisplayEntry> kTwoNoPrimary = {display("a", "A", 0), display("b", "B", 1920)};

// One row of the choice table: target and index go into the configuration, while chosen is a
// position in displays, or empty when there is nothing to choose.
struct ChoiceCase {
  const char* what;
  std::vector<DisplayEntry> displays;
  std::optional<std::string> target;
  std::uint64_t index;
  std::optional<std::size_t> chosen;
  std::vector<std::string> warnings;
};

// The rows fix the order of precedence. A target that is set shuts out the index even when it
// matches nothing: "gone" with index 0 gives position 1, the primary, and not position 0. Only an
// index that does not fit is warned about; valid positions for three displays are 0 to 2, so 3 is
// the first that falls back.
const ChoiceCase kChoiceCases[] = {
    {"empty list",
     {},
     std::nullopt,
     0,
     std::nullopt,
     {"[display] zero active displays \u2014 suspending absolute input mapping"}},
    {"index 0 of three", kThree, std::nullopt, 0, 0, {}},
    {"index 2 of three", kThree, std::nullopt, 2, 2, {}},
    {"target that matches", kThree, "right", 0, 2, {}},
    {"target that matches nothing takes the primary silently", kThree, "gone", 0, 1, {}},
    {"target beats the index", kThree, "left", 2, 0, {}},
    {"index out of range takes the primary",
     kThree,
     std::nullopt,
     3,
     1,
     {"[config] display_index 3 out of range (3 display(s)) \u2014 using primary"}},
    {"index out of range without a primary takes the first",
     kTwoNoPrimary,
     std::nullopt,
     5,
     0,
     {"[config] display_index 5 out of range (2 display(s)) \u2014 using primary"}},
};

class DisplayChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DisplayChoice, FollowsTargetThenIndexThenPrimary) {
  const ChoiceCase& c = GetParam();
  Config config = config::default_config();
  config.target_display_id = c.target;
  config.display_index = c.index;
  EXPECT_EQ(choose_display_index(config, c.displays), c.chosen) << c.what;
  const MappingChoice choice = build_mapping(config, c.displays);
  EXPECT_EQ(choice.warnings, c.warnings) << c.what;
  if (c.chosen) {
    EXPECT_EQ(target_display_key(config, c.displays), c.displays[*c.chosen].key);
    // The whole entry is compared, so the choice has to carry the display's geometry and DPI as
    // well as its key.
    EXPECT_EQ(choice.display, c.displays[*c.chosen]);
  } else {
    EXPECT_EQ(target_display_key(config, c.displays), std::nullopt);
    EXPECT_EQ(choice.display, std::nullopt);
  }
}

// The test names are made from the what texts, and GoogleTest needs them to be unique within the
// suite, so a new row needs a text of its own.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayChoice, ::testing::ValuesIn(kChoiceCases),
                         ::tessaline::testing::NamedAfter<&ChoiceCase::what>{});

TEST(BuildMapping, MapsTheConfiguredRegionsOntoTheChosenDisplay) {
  Config config = config::default_config();
  config.display_index = 2;
  // The four numbers differ from one another, so two fields swapped on the way into the mapping
  // would show.
  config.ipad_region = {0.1, 0.2, 0.5, 0.6};
  config.display_region = {0.25, 0, 0.75, 1};
  const MappingChoice choice = build_mapping(config, kThree);
  EXPECT_EQ(choice.mapping.ipad_region, (injector::MappingRegion{0.1, 0.2, 0.5, 0.6}));
  EXPECT_EQ(choice.mapping.display_region, (injector::MappingRegion{0.25, 0, 0.75, 1}));
  EXPECT_EQ(choice.mapping.bounds, (injector::PixelRect{1920, 0, 1920, 1080}));
  EXPECT_EQ(choice.summary, "mapping onto Right (1920\u00d71080 @ 1920,0, 144 DPI)");
}

TEST(BuildMapping, WithoutDisplaysPlacesNothing) {
  Config config = config::default_config();
  config.ipad_region = {0.1, 0.2, 0.5, 0.6};
  const MappingChoice choice = build_mapping(config, {});
  // The bounds are empty but the configured regions are still carried over. It is the zero size
  // that makes map_absolute give no point, even for the centre at 0.5, 0.5.
  EXPECT_EQ(choice.mapping.bounds, (injector::PixelRect{0, 0, 0, 0}));
  EXPECT_EQ(choice.mapping.ipad_region, (injector::MappingRegion{0.1, 0.2, 0.5, 0.6}));
  EXPECT_EQ(choice.summary, std::nullopt);
  EXPECT_EQ(injector::map_absolute(choice.mapping, 0.5, 0.5), std::nullopt);
}

TEST(BuildMapping, LogsWarningsThenTheChoice) {
  ::tessaline::testing::LogCapture log;
  Config config = config::default_config();
  config.display_index = 7;
  // Index 7 does not fit two displays, so this call writes the warning and then the info line for
  // A. The next call has no displays and therefore no summary, which leaves its warning alone.
  log_mapping_choice(build_mapping(config, kTwoNoPrimary));
  log_mapping_choice(build_mapping(config, {}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning [config] display_index 7 out of range (2 display(s)) \u2014 using primary",
                             "info mapping onto A (1920\u00d71080 @ 0,0, 96 DPI)",
                             "warning [display] zero active displays \u2014 suspending absolute input mapping",
                         }));
}

TEST(DisplayBounds, OnePerDisplayWithTheHorizontalDpi) {
  std::vector<DisplayEntry> displays = kThree;
  // The right display now has 144 DPI across and 72 down; the bounds keep the 144. The left
  // display's negative x is kept as it is.
  displays[2].dpi_y = 72;
  EXPECT_EQ(display_bounds(displays),
            (std::vector<injector::DisplayBounds>{
                {-1920, 0, 1920, 1080, 96}, {0, 0, 1920, 1080, 96}, {1920, 0, 1920, 1080, 144}}));
  EXPECT_TRUE(display_bounds({}).empty());
}

// The match is case-sensitive: "portrait" is unknown and gives Landscape, with the rejected text
// quoted in the warning.
TEST(IpadOrientation, ExactNamesOrLandscapeWithAWarning) {
  struct Case {
    const char* text;
    IpadOrientation expected;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"Portrait", IpadOrientation::Portrait, {}},
      {"Landscape", IpadOrientation::Landscape, {}},
      {"portrait",
       IpadOrientation::Landscape,
       {"warning [config] unknown iPad orientation 'portrait' \u2014 falling back to Landscape"}},
      {"",
       IpadOrientation::Landscape,
       {"warning [config] unknown iPad orientation '' \u2014 falling back to Landscape"}},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps one case's warning out of the next case's lines.
    testing::LogCapture log;
    EXPECT_EQ(parse_ipad_orientation(c.text), c.expected) << c.text;
    EXPECT_EQ(log.lines(), c.log) << c.text;
  }
}

} // namespace
} // namespace tessaline::core
