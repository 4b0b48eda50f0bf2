/*
 * Checks the translation between TOML text and the configuration record in memory, without
 * touching a file. Two tables drive most of the reading side: one lists texts with the changes
 * they make to the default record, the other lists texts with the exact error they must give.
 * Separate tests pin the layout that writing produces and read it back to show that values
 * survive. Together they show which bad values are tolerated, which reject the whole document, and
 * what a save drops.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/config/config_debug.hpp"
#include "app/config/config_text.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::config {
namespace {

// The exact text of a default record with mode full. Absent optional values and empty collections
// have no line at all. The plain keys come before the sections because in TOML a key after a
// section header belongs to that section.
constexpr std::string_view default_document = R"(pencil_mapping = "Absolute"
finger_tap_enabled = false
finger_tap_disable_revision = 0
finger_scroll_enabled = false
finger_natural_scrolling = true
gamma = 1.0
squeeze_action = "RightClick"
double_tap_action = "ToggleEraser"
draw_clutch_enabled = true
draw_clutch_key = "LeftShift"
display_index = 0
pencil_relative_pointer_speed = 1.0
finger_relative_pointer_speed = 1.0
ipad_orientation = "Landscape"
lock_aspect = false
mapping_mode = "full"
preferred_device_id = ""
initial_setup_presented = false
pencil_test_completed = false
automatic_update_checks = true

[ipad_region]
x = 0.0
y = 0.0
width = 1.0
height = 1.0

[display_region]
x = 0.0
y = 0.0
width = 1.0
height = 1.0
)";

// Reports a failed read without ending the test and goes on with the default record, so callers
// can use the result directly. The message is fetched on failure only.
Config read_ok(std::string_view text) {
  auto config = read_config_text(text);
  EXPECT_TRUE(config.has_value()) << text << "\n" << (config ? "" : config.error().message);
  return config.value_or(default_config());
}

// A failed write is reported here too, and the empty text returned then makes the caller's
// searches fail as well.
std::string write_ok(const Config& config) {
  auto text = write_config_text(config);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  return text.value_or("");
}

TEST(ConfigText, DefaultRecordWithModeFullIsTheDocumentedText) {
  Config config = default_config();
  // The default record has no mode, and the writer would leave the line out, so it is set to match
  // the document.
  config.mapping_mode = MappingMode::full;
  EXPECT_EQ(write_ok(config), default_document);
}

// No key is required: whatever is missing keeps its default.
TEST(ConfigText, EmptyTextReadsAsDefaultRecord) { EXPECT_EQ(read_ok(""), default_config()); }

TEST(ConfigText, DefaultDocumentReadsBack) {
  Config expected = default_config();
  expected.mapping_mode = MappingMode::full;
  EXPECT_EQ(read_ok(default_document), expected);
}

// The expected record is given as changes to the default one, so a case with an empty change says
// that its text has no effect.
struct ReadingCase {
  std::string name;
  std::string text;
  std::function<void(Config&)> expected; // changes to default_config
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class ReadingCases : public ::testing::TestWithParam<ReadingCase> {};

// A failed read cannot pass as an empty change: read_ok returns the defaults then, but has already
// recorded the failure.
TEST_P(ReadingCases, ReadsTheExpectedRecord) {
  Config expected = default_config();
  GetParam().expected(expected);
  EXPECT_EQ(read_ok(GetParam().text), expected);
}

// Covers what reading accepts: second names for a key, unknown keys, number conversions, and
// values that are unusable but tolerated. Keys and names are case-sensitive, so `relative` does
// not select Relative and falls back to Absolute.
const ReadingCase reading_cases[] = {
    {"GammaIntegerWidens", "gamma = 2\n", [](Config& c) { c.gamma = 2.0F; }},
    {"GammaFloatNarrows", "gamma = 0.800000011920929\n", [](Config& c) { c.gamma = 0.8F; }},
    {"SpeedFromInteger", "pencil_relative_pointer_speed = 3\n",
     [](Config& c) { c.pencil_relative_pointer_speed = 3.0; }},
    {"SignedRevision", "finger_tap_disable_revision = -1\n", [](Config& c) { c.finger_tap_disable_revision = -1; }},
    {"OtherNameOfNaturalScrolling", "fingerNaturalScrolling = false\n",
     [](Config& c) { c.finger_natural_scrolling = false; }},
    {"OtherNameOfSetupPresented", "setup_hidden = true\n", [](Config& c) { c.initial_setup_presented = true; }},
    {"KeyInOtherLetterCaseIsUnknown", "Finger_Tap_Enabled = true\n", [](Config&) {}},
    {"MemoryOnlyKeyIsUnknown", "source_ownership_unverified = true\n", [](Config&) {}},
    {"UnknownKeysWithAnyValueAreSkipped", "future = { a = [1, \"x\"] }\n[other]\nq = 1979-05-27\n", [](Config&) {}},
    {"PencilMappingRelative", "pencil_mapping = \"Relative\"\n",
     [](Config& c) { c.pencil_mapping = PencilMapping::Relative; }},
    {"PencilMappingOtherCaseIsAbsolute", "pencil_mapping = \"relative\"\n", [](Config&) {}},
    {"PencilMappingEmptyIsAbsolute", "pencil_mapping = \"\"\nfinger_tap_enabled = true\n",
     [](Config& c) { c.finger_tap_enabled = true; }},
    {"PencilMappingOneKeyTable", "pencil_mapping = { Relative = {} }\n",
     [](Config& c) { c.pencil_mapping = PencilMapping::Relative; }},
    {"PencilMappingOneKeyEmptyArray", "pencil_mapping = { Relative = [] }\n",
     [](Config& c) { c.pencil_mapping = PencilMapping::Relative; }},
    {"PencilMappingSection", "[pencil_mapping.Relative]\n",
     [](Config& c) { c.pencil_mapping = PencilMapping::Relative; }},
    {"PencilMappingOtherKey", "pencil_mapping = { Whatever = {} }\n", [](Config&) {}},
    {"InlineRegionReadsLikeSection", "ipad_region = { x = 0.25, width = 0.5 }\n",
     [](Config& c) {
       // The four numbers are x, y, width and height. Missing ones take the full surface 0, 0, 1,
       // 1, so this text gives 0.25, 0, 0.5, 1.
       c.ipad_region = {0.25, 0, 0.5, 1};
     }},
    {"RegionOnlyWidth", "[ipad_region]\nwidth = 2\n",
     [](Config& c) {
       // A width of 2 is kept as it is; reading does not limit a region to the surface.
       c.ipad_region = {0, 0, 2, 1};
     }},
    {"RegionUnknownKeyIgnored", "[display_region]\nx = 0.5\ncolour = \"red\"\n",
     [](Config& c) {
       c.display_region = {0.5, 0, 1, 1};
     }},
    {"RegionArrayOfFiveTakesFour", "ipad_region = [0.1, 0.2, 0.3, 0.4, \"ignored\"]\n",
     [](Config& c) {
       // At the top level elements past the fourth are skipped without looking at their type, so
       // even a string is accepted there. Regions inside a profile are stricter.
       c.ipad_region = {0.1, 0.2, 0.3, 0.4};
     }},
    {"RegionArrayOfTwo", "ipad_region = [0.1, 0.2]\n",
     [](Config& c) {
       // Elements fill the fields from the front: x and y come from the array, width and height
       // stay at 1.
       c.ipad_region = {0.1, 0.2, 1, 1};
     }},
    {"RegionDateTimeIsFullSurface", "ipad_region = 1979-05-27T07:32:00Z\n", [](Config&) {}},
    {"MappingModeNames", "mapping_mode = \"match_aspect\"\n",
     [](Config& c) { c.mapping_mode = MappingMode::match_aspect; }},
    {"MappingModeUnknownIsAbsent", "mapping_mode = \"Full\"\n", [](Config&) {}},
    {"TargetDisplayEmptyStaysPresent", "target_display_id = \"\"\n", [](Config& c) { c.target_display_id = ""; }},
    {"LastUpdateCheck", "last_update_check_unix_secs = 1700000000\n",
     [](Config& c) { c.last_update_check_unix_secs = 1700000000; }},
    {"SetCollapsesRepeats", "ambiguous_display_sources = [\"b\", \"a\", \"b\"]\n",
     [](Config& c) {
       // Repeats are merged and the order in the text is lost: b, a, b becomes a, b.
       c.ambiguous_display_sources = {"a", "b"};
     }},
    {"EmptyProfilesTable", "[display_profiles]\n", [](Config&) {}},
    {"TextMaps", "[display_profile_aliases]\n\"k#source:1\" = \"v\"\n[observed_display_sources]\ns = \"n\"\n",
     [](Config& c) {
       c.display_profile_aliases = {{"k#source:1", "v"}};
       c.observed_display_sources = {{"s", "n"}};
     }},
    {"ProfileTabletRegionIsIpadRegion",
     "[display_profiles.d]\nmode = \"custom\"\ntablet_region = { x = 0.5, width = 0.5 }\n",
     [](Config& c) {
       // The values stand for the aspect lock, the mode, the display region and the iPad region.
       // Custom mode goes with an unlocked aspect, and tablet_region is a second name for the last
       // one.
       c.display_profiles["d"] = {false, MappingMode::custom, {}, {0.5, 0, 0.5, 1}};
     }},
    {"ProfileBadFieldsAreAbsent",
     "[display_profiles.d]\nmode = \"Custom\"\nlock_aspect = \"yes\"\ndisplay_region = \"x\"\nipad_region = [0, 0, "
     "0.5]\n",
     // Mode and lock absent: match_aspect; the unreadable display region is the full surface.
     [](Config& c) {
       // The three-element array is still readable and leaves the height at 1, so one bad field in
       // a profile does not discard the good ones.
       c.display_profiles["d"] = {true, MappingMode::match_aspect, {}, {0, 0, 0.5, 1}};
     }},
    {"ProfileLockFalseInfersMode", "[display_profiles.d]\nlock_aspect = false\n",
     [](Config& c) {
       // With the lock off, no mode given and both regions covering the full surface, the mode is
       // taken to be full.
       c.display_profiles["d"] = {false, MappingMode::full, {}, {}};
     }},
    {"ProfileRegionArrayOfFiveIsAbsent",
     "[display_profiles.d]\nmode = \"custom\"\nipad_region = [0, 0, 0.5, 0.5, 0]\ndisplay_region = []\n",
     [](Config& c) {
       // In a profile a fifth element makes the whole region absent, whereas a top-level region
       // would keep the first four. An empty array is readable and gives the full surface.
       c.display_profiles["d"] = {false, MappingMode::custom, {}, {}};
     }},
    {"ProfileRegionStringFieldIsAbsent",
     "[display_profiles.d]\nmode = \"custom\"\nipad_region = { x = \"0\", width = 0.5 }\n",
     [](Config& c) {
       // One unreadable number drops the whole region, so the valid width of 0.5 is lost with it.
       c.display_profiles["d"] = {false, MappingMode::custom, {}, {}};
     }},
    {"ProfileArrayForm", "display_profiles = { d = [true, \"custom\", [0, 0, 0.5, 0.5]] }\n",
     [](Config& c) {
       // The array form goes by position: lock, mode, display region, then the iPad region, which
       // is missing here. The lock is given as true but ends up false because custom mode decides
       // it.
       c.display_profiles["d"] = {false, MappingMode::custom, {0, 0, 0.5, 0.5}, {}};
     }},
    {"ProfileDateTimeHasEveryFieldAbsent", "display_profiles = { d = 1979-05-27 }\n",
     [](Config& c) {
       // A date has none of the profile's fields, so the result is that of an empty profile:
       // match_aspect with the lock on.
       c.display_profiles["d"] = {true, MappingMode::match_aspect, {}, {}};
     }},
    {"ProfileFullForcesFullSurface", "[display_profiles.d]\nmode = \"full\"\nipad_region = [0.5, 0.5, 0.5, 0.5]\n",
     [](Config& c) {
       // Mode full overrides the region given in the text, so the stored half-size region does not
       // survive reading.
       c.display_profiles["d"] = {false, MappingMode::full, {}, {}};
     }},
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Config, ReadingCases, ::testing::ValuesIn(reading_cases),
                         [](const auto& info) { return info.param.name; });

// The message is compared in full, including the position, so a change in wording or in the place
// blamed shows up here.
struct FailureCase {
  std::string name;
  std::string text;
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailureCases : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureCases, RejectsTheDocumentWithTheMessage) {
  auto config = read_config_text(GetParam().text);
  // The streamed record is evaluated on failure only, when the read did give a value, so
  // dereferencing it here is valid.
  ASSERT_FALSE(config.has_value()) << debug_string(*config);
  EXPECT_EQ(config.error().message, GetParam().message);
}

// Positions count from 1. For a wrong value they point at the value: in `display_index = 1.0` the
// key takes 13 characters and ` = ` three more, which gives column 17. For a duplicate they point
// at the second key, and the message uses the field's main name whichever spelling came first.
const FailureCase failure_cases[] = {
    {"BothNamesOfSetupPresented", "initial_setup_presented = true\nsetup_hidden = true\n",
     "TOML parse error at line 2, column 1: duplicate field `initial_setup_presented`"},
    {"BothNamesOfNaturalScrollingInOtherOrder", "fingerNaturalScrolling = true\nfinger_natural_scrolling = true\n",
     "TOML parse error at line 2, column 1: duplicate field `finger_natural_scrolling`"},
    {"DisplayIndexFloat", "display_index = 1.0\n",
     "TOML parse error at line 1, column 17: invalid type: floating point `1.0`, expected usize"},
    {"DisplayIndexNegative", "display_index = -1\n",
     "TOML parse error at line 1, column 17: invalid value: integer `-1`, expected usize"},
    {"LastCheckNegative", "last_update_check_unix_secs = -5\n",
     "TOML parse error at line 1, column 31: invalid value: integer `-5`, expected u64"},
    {"RevisionFloat", "finger_tap_disable_revision = 1.5\n",
     "TOML parse error at line 1, column 31: invalid type: floating point `1.5`, expected i64"},
    {"FlagAsString", "finger_tap_enabled = \"yes\"\n",
     "TOML parse error at line 1, column 22: invalid type: string \"yes\", expected a boolean"},
    {"FlagAsDateTime", "finger_tap_enabled = 1979-05-27\n",
     "TOML parse error at line 1, column 22: invalid type: map, expected a boolean"},
    {"TextAsInteger", "squeeze_action = 3\n",
     "TOML parse error at line 1, column 18: invalid type: integer `3`, expected a string"},
    {"GammaAsBoolean", "gamma = true\n",
     "TOML parse error at line 1, column 9: invalid type: boolean `true`, expected f32"},
    {"MappingModeInteger", "mapping_mode = 1\n",
     "TOML parse error at line 1, column 16: invalid type: integer `1`, expected a string"},
    {"PencilMappingInteger", "pencil_mapping = 1\n", "TOML parse error at line 1, column 18: wanted string or table"},
    {"PencilMappingArray", "pencil_mapping = []\n", "TOML parse error at line 1, column 18: wanted string or table"},
    {"PencilMappingEmptyTable", "pencil_mapping = {}\n",
     "TOML parse error at line 1, column 18: wanted exactly 1 element, found 0 elements"},
    {"PencilMappingTwoKeys", "pencil_mapping = { Relative = {}, Absolute = {} }\n",
     "TOML parse error at line 1, column 18: wanted exactly 1 element, more than 1 element"},
    {"PencilMappingValueInteger", "pencil_mapping = { Relative = 1 }\n",
     "TOML parse error at line 1, column 31: expected table, found integer"},
    {"PencilMappingValueDateTime", "pencil_mapping = { Relative = 1979-05-27 }\n",
     "TOML parse error at line 1, column 31: expected table, found datetime"},
    {"PencilMappingValueTable", "pencil_mapping = { Relative = { a = 1 } }\n",
     "TOML parse error at line 1, column 31: expected empty table"},
    {"PencilMappingValueArray", "pencil_mapping = { Relative = [1] }\n",
     "TOML parse error at line 1, column 31: expected empty array"},
    {"RegionAsString", "ipad_region = \"full\"\n",
     "TOML parse error at line 1, column 15: invalid type: string \"full\", expected struct RectConfig"},
    {"RegionFieldAsString", "[ipad_region]\nx = \"0\"\n",
     "TOML parse error at line 2, column 5: invalid type: string \"0\", expected f64"},
    {"RegionArrayOfTables", "[[ipad_region]]\nx = 1\n",
     "TOML parse error at line 1, column 1: invalid type: map, expected f64"},
    {"ProfileBothRegionNames", "[display_profiles.d]\nipad_region = [0, 0, 1, 1]\ntablet_region = [0, 0, 1, 1]\n",
     "TOML parse error at line 3, column 1: duplicate field `ipad_region`"},
    {"ProfileAsString", "display_profiles = { d = \"x\" }\n",
     "TOML parse error at line 1, column 26: invalid type: string \"x\", expected struct DisplayMappingProfileRaw"},
    {"ProfilesAsArray", "display_profiles = []\n",
     "TOML parse error at line 1, column 20: invalid type: sequence, expected a map"},
    {"ProfilesAsDateTime", "display_profiles = 1979-05-27\n",
     "TOML parse error at line 1, column 20: invalid type: map, expected struct DisplayMappingProfileRaw"},
    {"SetAsString", "ambiguous_display_sources = \"a\"\n",
     "TOML parse error at line 1, column 29: invalid type: string \"a\", expected a sequence"},
    {"SetElementInteger", "ambiguous_display_sources = [\"a\", 2]\n",
     "TOML parse error at line 1, column 35: invalid type: integer `2`, expected a string"},
    {"MapValueInteger", "[observed_display_sources]\na = 1\n",
     "TOML parse error at line 2, column 5: invalid type: integer `1`, expected a string"},
    {"FirstFailureInDocumentOrderWins", "squeeze_action = 1\nfinger_tap_enabled = 2\n",
     "TOML parse error at line 1, column 18: invalid type: integer `1`, expected a string"},
    {"NotUtf8", "squeeze_action = \"\xff\"\n", "stream did not contain valid UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(Config, FailureCases, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return info.param.name; });

// A repeated key is refused by the parser before any field is read, even when the key is unknown.
// The column is left open, so only the line is fixed here.
TEST(ConfigText, SyntaxErrorsCarryThePosition) {
  auto config = read_config_text("a = 1\na = 2\n");
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().message.starts_with("TOML parse error at line 2, column ")) << config.error().message;
}

// An unknown mode name does not reject the document, unlike a mode of the wrong type. It counts as
// absent, leaves a warning, and the keys after it are still read.
TEST(ConfigText, UnknownMappingModeIsLoggedAndReadingGoesOn) {
  testing::LogCapture log;
  Config config = read_ok("mapping_mode = \"Full\"\nfinger_tap_enabled = true\n");
  EXPECT_EQ(config.mapping_mode, std::nullopt);
  EXPECT_TRUE(config.finger_tap_enabled);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning [config] unknown mapping mode 'Full' — inferring from regions"});
}

// Inside a profile the same kind of trouble is tolerated without a log line, even for values of
// the wrong type.
TEST(ConfigText, ProfileFieldFailuresAreSilent) {
  testing::LogCapture log;
  read_ok("[display_profiles.d]\nmode = 7\nlock_aspect = 1\n");
  EXPECT_TRUE(log.lines().empty());
}

// Gamma is held in 32 bits but written as a 64-bit number. The float nearest 0.8 is slightly
// larger, hence the long decimal, and narrowing it on reading gives back exactly the same float.
TEST(ConfigText, GammaIsWidenedFromThirtyTwoBits) {
  Config config = default_config();
  config.gamma = 0.8F;
  std::string text = write_ok(config);
  // The leading line break in the search ties the match to the start of a line, so a longer key
  // with the same ending cannot match.
  EXPECT_NE(text.find("\ngamma = 0.800000011920929\n"), std::string::npos) << text;
  EXPECT_EQ(read_ok(text).gamma, 0.8F);
}

TEST(ConfigText, FloatsAreShortestPlainDecimals) {
  Config config = default_config();
  config.pencil_relative_pointer_speed = 0.1;
  // Negative zero keeps its sign in the text.
  config.finger_relative_pointer_speed = -0.0;
  // These values show the plain form at both ends: 1e-7 is written out with its zeros, and 1e20
  // gets a final `.0`, without which TOML would take it for an integer.
  config.ipad_region = {1e-7, 0.3333333333333333, 1e20, 2.5};
  std::string text = write_ok(config);
  EXPECT_NE(text.find("\npencil_relative_pointer_speed = 0.1\nfinger_relative_pointer_speed = -0.0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n[ipad_region]\nx = 0.0000001\ny = 0.3333333333333333\nwidth = 100000000000000000000.0\n"
                      "height = 2.5\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(read_ok(text).ipad_region, config.ipad_region);
}

TEST(ConfigText, FloatsWhosePlainFormIsHugeUseTheExponentFormSoTheFileStaysReadable) {
  Config config = default_config();
  // Written plainly, 1e-300 would need 300 decimal places. The second value, 5e-324, is the
  // smallest positive double.
  config.ipad_region = {0.0, 0.0, 1e-300, 1.0};
  config.display_region = {0.0, 0.0, 1.0, 5e-324};
  std::string text = write_ok(config);
  EXPECT_NE(text.find("\nwidth = 1e-300\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nheight = 5e-324\n"), std::string::npos) << text;
  Config back = read_ok(text);
  // Exact equality is intended, since the shortest decimal that identifies a double must read back
  // as that same double.
  EXPECT_EQ(back.ipad_region, config.ipad_region);
  EXPECT_EQ(back.display_region, config.display_region);
}

TEST(ConfigText, CollectionsProfilesAndQuotedKeysLayout) {
  Config config = default_config();
  config.mapping_mode = MappingMode::custom;
  config.target_display_id = "mon#target:1#adapter:x";
  config.last_update_check_unix_secs = 42;
  // Given as b, a and written as a, b, so the file does not depend on the order of insertion.
  config.ambiguous_display_sources = {"b", "a"};
  config.display_profiles["mon#target:1#adapter:x"] = {true, MappingMode::match_aspect, {}, {0, 0.25, 1, 0.5}};
  config.display_profile_aliases = {{"mon#target:1#source:\\\\.\\DISPLAY1", "mon#target:1#adapter:x"}};
  config.observed_display_sources = {{"plain-key_1", "name"}};
  std::string text = write_ok(config);
  // Including the neighbouring key in the search fixes the place of the optional line as well as
  // its content.
  EXPECT_NE(text.find("\ntarget_display_id = \"mon#target:1#adapter:x\"\npencil_relative_pointer_speed"),
            std::string::npos)
      << text;
  // An array of two or more elements takes a line for each, with a comma after the last one too.
  EXPECT_NE(text.find("\nautomatic_update_checks = true\nlast_update_check_unix_secs = 42\n"
                      "ambiguous_display_sources = [\n    \"a\",\n    \"b\",\n]\n\n[ipad_region]\n"),
            std::string::npos)
      << text;
  // Pins the end of the file exactly. Keys containing `#`, `:` or a backslash are quoted, while
  // `plain-key_1` stays bare. A profile's own keys precede its region sections, since after a
  // region header they would belong to the region. The text is a raw string, so the doubled
  // backslashes are those in the file.
  EXPECT_TRUE(text.ends_with(R"(
[display_region]
x = 0.0
y = 0.0
width = 1.0
height = 1.0

[display_profiles."mon#target:1#adapter:x"]
lock_aspect = true
mode = "match_aspect"

[display_profiles."mon#target:1#adapter:x".display_region]
x = 0.0
y = 0.0
width = 1.0
height = 1.0

[display_profiles."mon#target:1#adapter:x".ipad_region]
x = 0.0
y = 0.25
width = 1.0
height = 0.5

[display_profile_aliases]
"mon#target:1#source:\\\\.\\DISPLAY1" = "mon#target:1#adapter:x"

[observed_display_sources]
plain-key_1 = "name"
)")) << text;
  EXPECT_EQ(read_ok(text), config);
}

// The one-line form applies to a single element; two elements already switch to the form with a
// line for each.
TEST(ConfigText, SingleElementArrayStaysOnOneLine) {
  Config config = default_config();
  config.ambiguous_display_sources = {"only"};
  EXPECT_NE(write_ok(config).find("\nambiguous_display_sources = [\"only\"]\n"), std::string::npos);
}

TEST(ConfigText, UnknownKeysAndCommentsVanishOnNextSave) {
  Config config = read_ok("# a comment\nfuture_key = 3\n[ipad_region]\nx = 0.5 # here\ncolour = 1\n");
  std::string text = write_ok(config);
  // Searching for the bare character works because no value in this record contains a `#`.
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  EXPECT_EQ(text.find("future_key"), std::string::npos) << text;
  EXPECT_EQ(text.find("colour"), std::string::npos) << text;
  // The known value next to the dropped comment and the unknown key is still saved.
  EXPECT_NE(text.find("\n[ipad_region]\nx = 0.5\n"), std::string::npos) << text;
}

// The second names are understood on reading but never written, so a save moves an older spelling
// to the main one.
TEST(ConfigText, OtherNamesAreWrittenUnderTheirOwnNames) {
  std::string text = write_ok(read_ok("fingerNaturalScrolling = false\nsetup_hidden = true\n"));
  EXPECT_NE(text.find("\nfinger_natural_scrolling = false\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ninitial_setup_presented = true\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("fingerNaturalScrolling"), std::string::npos);
  EXPECT_EQ(text.find("setup_hidden"), std::string::npos);
}

TEST(ConfigText, MemoryOnlyFieldsNeverReachTheFile) {
  Config config = default_config();
  config.source_ownership_unverified = true;
  config.pending_source_profile_edits = {{"a", "b"}};
  config.pending_source_preference = "a";
  std::string text = write_ok(config);
  // One search covers both pending fields, as their names share this word.
  EXPECT_EQ(text.find("pending"), std::string::npos);
  // The text reads back as the plain default record, so the unverified mark is gone too. No mode
  // has to be filled in, because an absent mode is left out of the text.
  EXPECT_EQ(read_ok(text), default_config());
}

// TOML integers are signed 64-bit here, so an unsigned field can hold numbers the file cannot. The
// save fails rather than wrapping them to a negative value, which reading would refuse.
TEST(ConfigText, UnsignedAboveSignedRangeFailsTheSave) {
  Config config = default_config();
  config.display_index = std::uint64_t{1} << 63U;
  auto text = write_config_text(config);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "out-of-range value for u64 type");
  // One less than 2 to the 63rd is the largest number that can be written, so this is the last
  // value to pass.
  config.display_index = (std::uint64_t{1} << 63U) - 1;
  EXPECT_TRUE(write_config_text(config).has_value());
  // The display index still holds its largest allowed value, so the failure below comes from this
  // field.
  config.last_update_check_unix_secs = ~std::uint64_t{0};
  EXPECT_FALSE(write_config_text(config).has_value());
}

TEST(ConfigText, TextThatIsNotUtf8FailsTheSaveInsteadOfWritingAnUnreadableFile) {
  Config config = default_config();
  // This byte starts a two-byte UTF-8 character and nothing follows it, so the text is incomplete.
  // Written as it is, it would make the next read reject the whole file.
  config.preferred_device_id = "\xc3";
  auto text = write_config_text(config);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "value of `preferred_device_id` is not valid UTF-8");
}

TEST(ConfigText, ControlCharactersAndQuotesReadBackUnchanged) {
  Config config = default_config();
  // Mixes characters that need escaping in a TOML string with a plain non-ASCII letter. The space
  // after `\x7f` ends the C++ escape.
  config.preferred_device_id = "tab\there \"q\" back\\slash\nnew\x01\x7f é";
  // An empty key and a key containing a quote are both legal in TOML, but only in quoted form.
  config.observed_display_sources = {{"", "empty key"}, {"k\"ey", "v"}};
  EXPECT_EQ(read_ok(write_ok(config)), config);
}

} // namespace
} // namespace tessaline::config

namespace tessaline::config {
namespace {

// The form used in the text is not remembered: inline tables and second names end up in the same
// record, and the writer has a single layout for it.
TEST(ConfigText, TabletRegionIsSavedAsIpadRegionAndInlineTablesAsSections) {
  Config config = read_ok("display_profiles = { d = { mode = \"custom\", tablet_region = { x = 0.5, width = 0.5 } } }\n"
                          "ipad_region = { x = 0.25, width = 0.5 }\n");
  std::string text = write_ok(config);
  EXPECT_EQ(text.find("tablet_region"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[display_profiles.d.ipad_region]\nx = 0.5\ny = 0.0\nwidth = 0.5\nheight = 1.0\n"),
            std::string::npos)
      << text;
  // No value here contains a brace, so finding none shows that both inline tables became sections.
  EXPECT_EQ(text.find('{'), std::string::npos) << text;
  // Compares with the same settings written as sections, to show that the change of form left the
  // values alone.
  EXPECT_EQ(read_ok(text), read_ok("[ipad_region]\nx = 0.25\nwidth = 0.5\n[display_profiles.d]\nmode = \"custom\"\n"
                                   "[display_profiles.d.ipad_region]\nx = 0.5\nwidth = 0.5\n"));
}

} // namespace
} // namespace tessaline::config
