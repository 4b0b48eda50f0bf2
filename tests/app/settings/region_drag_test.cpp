/*
 * Checks the arithmetic of a drag in compute_region_drag and then its way into config.toml through
 * save_region_drag. A drag is a JSON payload with a start rectangle in fractions of the whole from
 * 0 to 1, a delta and the handle that was held. The arithmetic tests need no files. The saving
 * tests write a file, read it back as the view, in some cases let the two drift apart, and then
 * look at both the file and the returned record.
 */
#include "app/settings/region_drag.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/config/display_key_text.hpp"
#include "tests/app/settings/settings_files_fixture.hpp"

namespace tessaline::settings {
namespace {

using config::Config;
using config::DisplayMappingProfile;
using config::MappingMode;
using config::RectConfig;
using nlohmann::json;

// Builds a complete payload for monitor_key's display region, so a test alters just the property
// it is about.
json drag(RectConfig start, std::string handle, double dx, double dy) {
  return {{"display", monitor_key},
          {"region", "displayRegion"},
          {"dx", dx},
          {"dy", dy},
          {"handle", std::move(handle)},
          {"start", {{"x", start.x}, {"y", start.y}, {"width", start.width}, {"height", start.height}}}};
}

// A corner handle moves the two edges that meet there and leaves the opposite two in place. A
// moved edge stops at 0 or 1, and at 0.1 from the edge across. A move keeps width and height and
// stops at the border.
TEST(RegionDrag, EdgesStopShortOfTheOppositeEdgeAndMovesStayInside) {
  struct Case {
    const char* name;
    json payload;
    RectConfig expected;
  };
  const RectConfig square{0.2, 0.2, 0.6, 0.6};
  // The square spans 0.2 to 0.8 both ways. Dragging topLeft by 0.9 would put the left edge at 1.1;
  // it stops at 0.7, which leaves a width of 0.1 and the right edge still at 0.8. The move by -0.5
  // and -0.1 would give x = -0.3, which becomes 0, while y goes from 0.2 to 0.1.
  const Case cases[] = {
      {"left edge past the right edge", drag(square, "topLeft", 0.9, 0), {0.7, 0.2, 0.1, 0.6}},
      {"left edge past 0", drag(square, "bottomLeft", -0.5, 0), {0, 0.2, 0.8, 0.6}},
      {"right edge past the left edge", drag(square, "topRight", -0.9, 0), {0.2, 0.2, 0.1, 0.6}},
      {"bottom edge down past 1", drag(square, "bottomRight", 0, 0.5), {0.2, 0.2, 0.6, 0.8}},
      {"top edge up past 0", drag(square, "topRight", 0, -0.5), {0.2, 0, 0.6, 0.8}},
      {"move past 0", drag(square, "move", -0.5, -0.1), {0, 0.1, 0.6, 0.6}},
      {"a zero delta", drag(square, "topLeft", 0, 0), square},
      {"a zero move", drag(square, "move", 0, 0), square},
  };
  for (const auto& c : cases) {
    auto rect = compute_region_drag(c.payload);
    ASSERT_TRUE(rect) << c.name;
    // Values such as 0.1 and 0.7 have no exact binary form, so the sides are compared within a
    // tolerance.
    EXPECT_NEAR(rect->x, c.expected.x, 1e-12) << c.name;
    EXPECT_NEAR(rect->y, c.expected.y, 1e-12) << c.name;
    EXPECT_NEAR(rect->width, c.expected.width, 1e-12) << c.name;
    EXPECT_NEAR(rect->height, c.expected.height, 1e-12) << c.name;
    // No tolerance here: a sum that rounding pushes just above 1 fails.
    EXPECT_LE(rect->x + rect->width, 1.0) << c.name;
    EXPECT_LE(rect->y + rect->height, 1.0) << c.name;
  }
  // x would become 0.45 and the right edge 1.15, so the move stops at x = 1 - 0.7. The width has
  // to stay exactly 0.7, which means that any rounding must be taken up by x.
  auto moved = compute_region_drag(drag({0.25, 0, 0.7, 1}, "move", 0.2, 0));
  ASSERT_TRUE(moved);
  EXPECT_LE(moved->x + moved->width, 1.0) << "exactly, in double arithmetic";
  EXPECT_EQ(moved->width, 0.7);
  EXPECT_NEAR(moved->x, 0.3, 1e-12);
  EXPECT_EQ(moved->y, 0.0);
  EXPECT_EQ(moved->height, 1.0);
}

// A payload that breaks a rule yields no rectangle at all; it is not repaired or clamped into
// range.
TEST(RegionDrag, RefusedStartRectanglesAndPayloads) {
  const RectConfig square{0.2, 0.2, 0.6, 0.6};
  // Drops one top-level key from a well-formed payload.
  auto without = [&](const char* key) {
    json payload = drag(square, "move", 0.1, 0);
    payload.erase(key);
    return payload;
  };
  // For changes that erasing a top-level key cannot make, such as a value of another type or a key
  // missing inside start.
  auto with = [&](std::function<void(json&)> change) {
    json payload = drag(square, "move", 0.1, 0);
    change(payload);
    return payload;
  };
  // Limits on the start rectangle are strict, unlike those on the result: 0.5 + 0.5000001 ends at
  // 1.0000001 and is refused, not trimmed.
  const std::pair<const char*, json> cases[] = {
      {"width 0", drag({0.2, 0.2, 0, 0.6}, "move", 0.1, 0)},
      {"x below 0", drag({-0.01, 0.2, 0.5, 0.6}, "move", 0.1, 0)},
      {"x + width above 1", drag({0.5, 0.2, 0.5000001, 0.6}, "move", 0.1, 0)},
      {"dx as text", with([](json& p) { p["dx"] = "0.1"; })},
      {"dx missing", without("dx")},
      {"dy missing", without("dy")},
      {"start without height", with([](json& p) { p["start"].erase("height"); })},
      {"start as text", with([](json& p) { p["start"] = "0,0,1,1"; })},
      {"a handle in the middle", drag(square, "middle", 0.1, 0)},
      {"a handle that is no text", with([](json& p) { p["handle"] = 1; })},
      {"not an object", json::array({1, 2})},
  };
  for (const auto& [name, payload] : cases)
    EXPECT_FALSE(compute_region_drag(payload)) << name;
}

// Adds two listed displays, a standard drag and the file setup that the saving tests share.
class SaveRegionDrag : public SettingsFilesTest {
protected:
  // Neither entry has an alias, so a test that needs the source-qualified form builds its own
  // list.
  std::vector<injector::DisplayEntry> displays{monitor(monitor_key, std::nullopt),
                                               monitor(other_key, std::nullopt, false)};
  // Moves the left edge from 0 to 0.5 and the top edge by nothing, so the full rectangle becomes
  // {0.5, 0, 0.5, 1}.
  const json top_left_half = drag({0, 0, 1, 1}, "topLeft", 0.5, 0);

  // config.toml holding a target with a matched-aspect profile, read back as the settings window's view.
  Config file_with_target(const std::string& key) {
    Config file = config::default_config();
    file.target_display_id = key;
    // Follows the key's position in displays: 0 for monitor_key, 1 otherwise.
    file.display_index = key == monitor_key ? 0 : 1;
    // Starts from match_aspect with a full region, so an applied drag shows in the leading flag,
    // the mode and the region alike.
    file.display_profiles[key] = {true, MappingMode::match_aspect, {0, 0, 1, 1}, {0, 0, 1, 1}};
    write_config(file);
    return file_config();
  }
  // A drag that does not apply is a success without a write, so this asks for a result as well as
  // for an untouched file.
  void expect_unsaved(const Result<Config>& result, const std::string& bytes, std::uint64_t time, const char* name) {
    ASSERT_TRUE(result) << name << ": " << result.error().message;
    EXPECT_EQ(testing::read_bytes(path), bytes) << name;
    EXPECT_EQ(write_time(), time) << name;
  }
};

TEST_F(SaveRegionDrag, MakesTheTargetsProfileCustomInTheFileAsItIsNow) {
  Config view = file_with_target(monitor_key);
  // The receiver changes another setting after the view was built.
  Config receiver = view;
  // The view keeps the old gamma while the file now has 1.7. A save that wrote the view back would
  // undo the receiver's change, which the gamma check below would catch.
  receiver.gamma = 1.7F;
  write_config(receiver);

  auto saved = save_region_drag(path, view, displays, std::nullopt, top_left_half);
  ASSERT_TRUE(saved) << saved.error().message;
  Config file = file_config();
  const DisplayMappingProfile expected{false, MappingMode::custom, {0.5, 0, 0.5, 1}, {0, 0, 1, 1}};
  EXPECT_EQ(file.display_profiles.at(monitor_key), expected);
  // The record's own region and aspect lock have to follow the target's profile, not just the
  // entry in display_profiles.
  EXPECT_EQ(file.display_region, expected.display_region);
  EXPECT_FALSE(file.lock_aspect);
  EXPECT_EQ(file.gamma, 1.7F);
  EXPECT_EQ(saved->display_profiles.at(monitor_key), expected);
  // pending_length gives 0xDEAD when the section cannot be opened, so 0 means that it was opened
  // and holds nothing.
  EXPECT_EQ(pending_length(), 0u);
}

TEST_F(SaveRegionDrag, ADragThatCannotApplyOrChangesNothingWritesNothing) {
  struct Case {
    const char* name;
    std::string target;
    std::function<void(Config& view)> view;
    json payload;
  };
  // The resulting region equals the stored one, so the profile is to stay match_aspect and must
  // not turn custom.
  json same = drag({0, 0, 1, 1}, "move", 0, 0);
  // This copy and the three after it differ from a drag that does apply in one property each.
  json on_other = top_left_half;
  on_other["display"] = other_key;
  json tablet = top_left_half;
  tablet["region"] = "tabletRegion";
  json unknown = top_left_half;
  unknown["display"] = "gone";
  json named_by_number = top_left_half;
  named_by_number["display"] = 1;
  // The rows with a view function change the view after the file was read. The file by itself
  // would accept the drag, as the test above shows, so these rows prove that the view is consulted
  // too.
  const Case cases[] = {
      {"the region it already has", monitor_key, nullptr, same},
      {"a display that is not the target", monitor_key, nullptr, on_other},
      {"a region of another name", monitor_key, nullptr, tablet},
      {"a display not in the list", monitor_key, nullptr, unknown},
      {"a display named by a number", monitor_key, nullptr, named_by_number},
      {"relative mapping in the view", monitor_key,
       [](Config& v) { v.pencil_mapping = config::PencilMapping::Relative; }, top_left_half},
      {"the view's target is another display", monitor_key, [](Config& v) { v.target_display_id = other_key; },
       top_left_half},
      {"a key that differs between view and file", monitor_key,
       [](Config& v) { v.ambiguous_display_sources = {config::ascii_lower(monitor_key)}; }, top_left_half},
      {"a refused start rectangle", monitor_key, nullptr, drag({0, 0, 0, 1}, "topLeft", 0.5, 0)},
  };
  for (const auto& c : cases) {
    Config view = file_with_target(c.target);
    if (c.view)
      c.view(view);
    // Taken after file_with_target, which writes the file anew for each row.
    const std::string bytes = testing::read_bytes(path);
    const auto time = write_time();
    auto result = save_region_drag(path, view, displays, std::nullopt, c.payload);
    expect_unsaved(result, bytes, time, c.name);
    // The ASSERT in expect_unsaved leaves that helper and not this loop, so the result is checked
    // again before it is read.
    if (result) {
      EXPECT_EQ(result->display_profiles, file_config().display_profiles) << c.name << ": the loaded record";
    }
  }
}

// A missing file is no error here: the save creates one from the defaults with the drag applied.
TEST_F(SaveRegionDrag, WithoutAFileTheDragGoesIntoTheDefaults) {
  const std::vector<injector::DisplayEntry> one{displays[0]};
  auto saved = save_region_drag(path, config::default_config(), one, std::nullopt, top_left_half);
  ASSERT_TRUE(saved) << saved.error().message;
  Config file = file_config();
  EXPECT_EQ(file.display_profiles.at(monitor_key).display_region, (RectConfig{0.5, 0, 0.5, 1}));
  // The new file names the dragged display as its target.
  EXPECT_EQ(file.target_display_id, monitor_key);
  EXPECT_EQ(file.gamma, 1.0F);
}

TEST_F(SaveRegionDrag, AFileThatDoesNotParseFailsWithTheLoadersErrorAndStays) {
  // Valid TOML with a text where the index should be a number, so the loader rejects the value.
  testing::write_bytes(path, "display_index = \"one\"\n");
  const std::string bytes = testing::read_bytes(path);
  auto saved = save_region_drag(path, config::default_config(), displays, std::nullopt, top_left_half);
  ASSERT_FALSE(saved);
  // Compares with what the loader itself reports, so the check holds whatever the wording is. The
  // unchanged bytes below show that the faulty file is not replaced by defaults.
  EXPECT_EQ(saved.error().message, config::read_config_file(path).error().message);
  EXPECT_EQ(testing::read_bytes(path), bytes);
}

TEST_F(SaveRegionDrag, TheReturnedRecordHasNoProfileSources) {
  // The display is listed under its source-qualified identifier, which the file aliases to the adapter key.
  const std::vector<injector::DisplayEntry> list{monitor(monitor_source, std::nullopt)};
  Config file = config::default_config();
  // Leads from the listed identifier to the key that holds the profile and the target.
  file.display_profile_aliases = {{monitor_source, monitor_key}};
  file.display_profiles[monitor_key] = {false, MappingMode::full, {0, 0, 1, 1}, {0, 0, 1, 1}};
  file.target_display_id = monitor_key;
  write_config(file);
  Config view = file_config();
  json payload = top_left_half;
  // The page names the display as it is listed, while the file stores the target under the adapter
  // key; the save has to follow the alias to see that both are the same display.
  payload["display"] = monitor_source;
  auto saved = save_region_drag(path, view, list, std::nullopt, payload);
  ASSERT_TRUE(saved) << saved.error().message;
  // The edit lands in the existing profile under the adapter key.
  EXPECT_EQ(file_config().display_profiles.at(monitor_key).display_region, (RectConfig{0.5, 0, 0.5, 1}));
  EXPECT_TRUE(saved->pending_source_profile_edits.empty());
}

} // namespace
} // namespace tessaline::settings
