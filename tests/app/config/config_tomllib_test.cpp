// Every document the writer produces is read back by an independent TOML reader (Python's tomllib)
// and must hold exactly the record's values with the right TOML kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/config/config_text.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {
namespace {

using nlohmann::json;

// nlohmann::json compares numbers by value, so a plain 3 and 3.0 would count as equal. Wrapping
// each number in a one-key object makes a float written as an integer, or the reverse, fail the
// comparison. Strings and booleans need no tag because their JSON types already differ.
json tagged_int(std::int64_t value) { return json{{"int", value}}; }
json tagged_float(double value) { return json{{"float", value}}; }

json rect_json(const RectConfig& r) {
  return json{{"x", tagged_float(r.x)},
              {"y", tagged_float(r.y)},
              {"width", tagged_float(r.width)},
              {"height", tagged_float(r.height)}};
}

// What the file must hold for a record, built field by field without the writer.
json expected_json(const Config& c) {
  json j = json::object();
  j["pencil_mapping"] = c.pencil_mapping == PencilMapping::Relative ? "Relative" : "Absolute";
  j["finger_tap_enabled"] = c.finger_tap_enabled;
  j["finger_tap_disable_revision"] = tagged_int(c.finger_tap_disable_revision);
  j["finger_scroll_enabled"] = c.finger_scroll_enabled;
  j["finger_natural_scrolling"] = c.finger_natural_scrolling;
  // Widening a float to double is exact, so 0.8F is expected as about 0.800000011920929. A
  // document that held plain 0.8 would fail here.
  j["gamma"] = tagged_float(static_cast<double>(c.gamma));
  j["squeeze_action"] = c.squeeze_action;
  j["double_tap_action"] = c.double_tap_action;
  j["draw_clutch_enabled"] = c.draw_clutch_enabled;
  j["draw_clutch_key"] = c.draw_clutch_key;
  j["display_index"] = tagged_int(static_cast<std::int64_t>(c.display_index));
  // An unset optional means no key at all. Whole objects are compared at the end, so a surplus key
  // fails just as a missing one does.
  if (c.target_display_id)
    j["target_display_id"] = *c.target_display_id;
  j["pencil_relative_pointer_speed"] = tagged_float(c.pencil_relative_pointer_speed);
  j["finger_relative_pointer_speed"] = tagged_float(c.finger_relative_pointer_speed);
  j["ipad_orientation"] = c.ipad_orientation;
  j["lock_aspect"] = c.lock_aspect;
  if (c.mapping_mode) {
    // The enumerator's number is the index, so this list must keep the order of MappingMode's
    // values, as must the same list for the display profiles below.
    const char* names[] = {"full", "match_aspect", "custom"};
    j["mapping_mode"] = names[static_cast<int>(*c.mapping_mode)];
  }
  j["preferred_device_id"] = c.preferred_device_id;
  j["initial_setup_presented"] = c.initial_setup_presented;
  j["pencil_test_completed"] = c.pencil_test_completed;
  j["automatic_update_checks"] = c.automatic_update_checks;
  if (c.last_update_check_unix_secs) {
    j["last_update_check_unix_secs"] = tagged_int(static_cast<std::int64_t>(*c.last_update_check_unix_secs));
  }
  j["ipad_region"] = rect_json(c.ipad_region);
  j["display_region"] = rect_json(c.display_region);
  // An empty collection is expected to leave no key behind. The set turns into an array in sorted
  // order, so filled_record's "b" and "a" are expected as "a", "b".
  if (!c.ambiguous_display_sources.empty()) {
    j["ambiguous_display_sources"] = json(c.ambiguous_display_sources);
  }
  if (!c.display_profiles.empty()) {
    json profiles = json::object();
    for (const auto& [key, p] : c.display_profiles) {
      const char* names[] = {"full", "match_aspect", "custom"};
      // The profile key is used whole. One that contains a dot, such as the gdi-monitor key in
      // filled_record, must come back as a single key and not as nested tables.
      profiles[key] = json{{"lock_aspect", p.lock_aspect},
                           {"mode", names[static_cast<int>(p.mode)]},
                           {"display_region", rect_json(p.display_region)},
                           {"ipad_region", rect_json(p.ipad_region)}};
    }
    j["display_profiles"] = profiles;
  }
  if (!c.display_profile_aliases.empty())
    j["display_profile_aliases"] = json(c.display_profile_aliases);
  if (!c.observed_display_sources.empty())
    j["observed_display_sources"] = json(c.observed_display_sources);
  return j;
}

// Sets each optional and fills each collection, so that expected_json enters all of its
// conditional branches. Several texts hold backslashes, a quote or a line break, which the
// document must escape.
Config filled_record() {
  Config c = default_config();
  c.pencil_mapping = PencilMapping::Relative;
  c.finger_tap_enabled = true;
  c.finger_tap_disable_revision = -7;
  c.gamma = 0.8F;
  c.squeeze_action = "Undo";
  c.display_index = 3;
  c.target_display_id = "\\\\?\\DISPLAY#DEL40F3#5&1a2b#target:4#adapter:\\\\?\\pci#ven_10de";
  c.pencil_relative_pointer_speed = 2.75;
  // Differs from 0.5 only in the sixteenth significant digit, so a writer that rounds to fifteen
  // digits fails on it.
  c.finger_relative_pointer_speed = 0.5000000000000001;
  c.ipad_orientation = "Portrait";
  c.lock_aspect = true;
  c.mapping_mode = MappingMode::match_aspect;
  c.preferred_device_id = "00008103-001A2B3C4D5E";
  c.last_update_check_unix_secs = 1767225600;
  c.ipad_region = {0.0, 0.07169117647058823, 1.0, 0.8566176470588235};
  c.display_region = {0.1, 0.2, 0.7, 0.30000000000000004};
  c.ambiguous_display_sources = {"mon#target:1#source:\\\\.\\display1", "b", "a"};
  // Whole numbers such as 0 and 1 in these regions must still be written as floats, because
  // rect_json tags them that way.
  c.display_profiles["mon#target:4#adapter:x"] = {true, MappingMode::match_aspect, {}, {0, 0.1, 1, 0.8}};
  c.display_profiles["gdi-monitor:\\\\.\\DISPLAY2"] = {false, MappingMode::custom, {0.5, 0, 0.5, 1}, {0, 0, 0.5, 1}};
  c.display_profiles["plain"] = {false, MappingMode::full, {}, {}};
  c.display_profile_aliases = {{"mon#target:4#source:\\\\.\\DISPLAY1", "mon#target:4#adapter:x"}};
  c.observed_display_sources = {{"mon#target:5#source:\\\\.\\display3", "mon#target:5#adapter:y"},
                                {"quote\"d", "line\nbreak"}};
  return c;
}

Config awkward_texts_record() {
  Config c = filled_record();
  // TOML strings may not hold raw control characters other than tab, so \x01 and \x7f have to be
  // escaped, while the UTF-8 letters and the emoji must survive unchanged.
  c.squeeze_action = "tab\tand \x01 control \x7f and é 漢字 🎨";
  c.preferred_device_id = "";
  // TOML allows only ASCII letters, digits, dashes and underscores in a bare key. The empty key,
  // the one with a space and the one with single quotes therefore need quoting.
  c.observed_display_sources = {{"", "empty key"}, {"bare_key-1", "x"}, {"with space", "y"}, {"'single'", "z"}};
  c.display_profiles = {{"", {false, MappingMode::custom, {0.25, 0.25, 0.5, 0.5}, {}}}};
  c.ambiguous_display_sources = {"only one"};
  // These sides lie far outside the 0 to 1 surface. The round trip must return them as they are,
  // so neither writing nor reading may clamp them.
  c.ipad_region = {1e-300, 0.0, 1e300, std::numeric_limits<double>::denorm_min()};
  c.display_region = {-0.0, 0.1 + 0.2, 123456789.125, 1.0 / 3.0};
  // TOML integers are checked here at both ends of the signed 64-bit range. display_index is
  // unsigned, so its value stops at the signed maximum, which also keeps the cast in expected_json
  // exact.
  c.finger_tap_disable_revision = std::numeric_limits<std::int64_t>::min();
  c.display_index = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  c.gamma = 1.17549435e-38F;
  return c;
}

// Returns what the Python script prints for the document, or an empty string if it could not be
// started. The scratch folder object must live until the script has finished reading the file.
std::string run_tomllib(const std::string& text) {
  const ::tessaline::testing::ScratchFolder scratch;
  auto file = scratch.path() / "config.toml";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before python3 opens it.
  std::ofstream(file, std::ios::binary) << text;
  std::string command = "python3 '" TESSALINE_FIXTURES_DIR "/config/tomllib_dump.py' '" + file.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reading to the end before pclose keeps the script from blocking on a full pipe or being cut
    // off while it writes.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
      output.append(buffer, n);
    // GoogleTest's ASSERT macros need a void function, so failures here are recorded without
    // stopping and the caller checks the output.
    EXPECT_EQ(::pclose(pipe), 0) << "tomllib refused:\n" << text;
  } else {
    ADD_FAILURE() << "could not start python3";
  }
  return output;
}

TEST(ConfigTomllib, EveryWrittenDocumentReadsBackInTomllibWithTheSameValues) {
  Config with_mode = default_config();
  with_mode.mapping_mode = MappingMode::full;
  // with_mode adds the top-level mode "full", which the default record leaves unset and the other
  // two set to match_aspect.
  const Config records[] = {default_config(), with_mode, filled_record(), awkward_texts_record()};
  for (const Config& record : records) {
    auto text = write_config_text(record);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    std::string output = run_tomllib(*text);
    // json::parse throws on empty input, so a failed run has to end the test here.
    ASSERT_FALSE(output.empty()) << *text;
    EXPECT_EQ(json::parse(output), expected_json(record)) << *text;
    // Our own reader agrees too.
    auto read_back = read_config_text(*text);
    ASSERT_TRUE(read_back.has_value()) << read_back.error().message;
    EXPECT_TRUE(*read_back == record) << *text;
  }
}

} // namespace
} // namespace tessaline::config
