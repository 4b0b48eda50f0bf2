/*
 * Sends a key and a JSON value, as the settings page does, through with_page_setting and
 * save_page_setting and compares the Config that comes out with one built by hand. The table test
 * starts each row from the default configuration, adjusts it into the view, and applies the
 * expected change to a copy of that view. The saving test works on a real config.toml in a private
 * home and uses its bytes and write time to tell a skipped save from a written one.
 */
#include "app/settings/page_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/settings/display_edits.hpp"
#include "tests/app/settings/settings_files_fixture.hpp"

namespace tessaline::settings {
namespace {

using config::Config;
using config::PencilMapping;
using nlohmann::json;

// Rows below point into this array, so the display a row selects is an element of the same list
// that the context carries. The second entry is not primary.
const injector::DisplayEntry page_displays[] = {monitor(monitor_key, monitor_source),
                                                monitor(other_key, other_source, false)};
const config::SurfaceSize ipad_pro{2732, 2048};

// One message from the page with the state before and after it. The last two members have
// defaults, so a row that stops earlier runs without a selected display and with in-app updates
// available.
struct SetCase {
  const char* name;
  std::string key;
  json value;
  std::function<void(Config&)> view;   // on top of the defaults
  std::function<void(Config&)> expect; // on top of the view; nothing for "unchanged"
  const injector::DisplayEntry* display = nullptr;
  bool updates_available = true;
};

// Builds view and expected from the same start, so the two differ by nothing but what the row's
// expect does.
void check(const SetCase& c) {
  Config view = config::default_config();
  if (c.view)
    c.view(view);
  Config expected = view;
  if (c.expect) {
    c.expect(expected);
    // Guards the table itself: a row whose expect writes a value the view already holds would pass
    // even if the key were ignored. This is why "gamma 1 from 1.5" first moves gamma away from its
    // default of 1.0.
    ASSERT_FALSE(expected == view) << c.name << ": a case that expects a change must make one";
  }
  PageSettingContext context{c.display, page_displays, ipad_pro, c.updates_available};
  // Compares whole records, so a key that also touches a second field fails here.
  EXPECT_TRUE(with_page_setting(view, c.key, c.value, context) == expected) << c.name;
}

// Values use the page's spelling: "relative" is taken, while the stored "Relative" leaves the view
// alone. Numbers outside a range are clamped, so gamma 5 gives 2.0 and 0.1 gives 0.5, but a speed
// of NaN or infinity goes to 1.0 and not to a limit. A value of the wrong JSON type changes
// nothing: "true" does not switch tap on, and 0 does not switch clutch off.
TEST(PageSetting, EachKeyChecksItsValueAndChangesItsField) {
  // Used by the orientation rows too: without a display, "portrait" is accepted in relative
  // mapping and ignored in absolute mapping.
  auto relative = [](Config& v) { v.pencil_mapping = PencilMapping::Relative; };
  const SetCase cases[] = {
      {"absolute mapping", "pencilMappingMode", "absolute", relative,
       [](Config& x) { x.pencil_mapping = PencilMapping::Absolute; }},
      {"relative mapping", "pencilMappingMode", "relative", nullptr,
       [](Config& x) { x.pencil_mapping = PencilMapping::Relative; }},
      {"a mapping in the stored form", "pencilMappingMode", "Relative", nullptr, nullptr},
      {"tap", "tap", true, nullptr, [](Config& x) { x.finger_tap_enabled = true; }},
      {"tap as text", "tap", "true", nullptr, nullptr},
      {"scroll", "scroll", true, nullptr, [](Config& x) { x.finger_scroll_enabled = true; }},
      {"natural scrolling", "naturalScroll", false, nullptr, [](Config& x) { x.finger_natural_scrolling = false; }},
      {"clutch", "clutch", false, nullptr, [](Config& x) { x.draw_clutch_enabled = false; }},
      {"clutch as a number", "clutch", 0, nullptr, nullptr},
      {"draw key in the stored form", "drawKey", "LeftShift", [](Config& v) { v.draw_clutch_key = "RightAlt"; },
       nullptr},
      {"an unknown draw key", "drawKey", "capsLock", nullptr, nullptr},
      {"gamma above the range", "gamma", 5, nullptr, [](Config& x) { x.gamma = 2.0F; }},
      {"gamma below the range", "gamma", 0.1, nullptr, [](Config& x) { x.gamma = 0.5F; }},
      {"gamma 1 from 1.5", "gamma", 1, [](Config& v) { v.gamma = 1.5F; }, [](Config& x) { x.gamma = 1.0F; }},
      {"gamma as a 32-bit float", "gamma", 1.3, nullptr, [](Config& x) { x.gamma = 1.3F; }},
      {"gamma as an unsigned number", "gamma", json(2u), nullptr, [](Config& x) { x.gamma = 2.0F; }},
      {"gamma as a negative number", "gamma", json(-3), nullptr, [](Config& x) { x.gamma = 0.5F; }},
      {"gamma as text", "gamma", "1.5", nullptr, nullptr},
      {"pencil speed above the range", "pencilSpeed", 10, nullptr,
       [](Config& x) { x.pencil_relative_pointer_speed = 3.0; }},
      {"pencil speed not finite", "pencilSpeed", std::numeric_limits<double>::quiet_NaN(),
       [](Config& v) { v.pencil_relative_pointer_speed = 2.0; },
       [](Config& x) { x.pencil_relative_pointer_speed = 1.0; }},
      {"pencil speed infinite", "pencilSpeed", std::numeric_limits<double>::infinity(),
       [](Config& v) { v.pencil_relative_pointer_speed = 2.0; },
       [](Config& x) { x.pencil_relative_pointer_speed = 1.0; }},
      {"finger speed below the range", "fingerSpeed", 0.2, nullptr,
       [](Config& x) { x.finger_relative_pointer_speed = 0.5; }},
      {"finger speed as an unsigned number", "fingerSpeed", json(2u), nullptr,
       [](Config& x) { x.finger_relative_pointer_speed = 2.0; }},
      {"automatic checks", "automatic", false, nullptr, [](Config& x) { x.automatic_update_checks = false; }},
      {"automatic checks without in-app updates", "automatic", false, nullptr, nullptr, nullptr, false},
      {"relative orientation without a display", "orientation", "portrait", relative,
       [](Config& x) { x.ipad_orientation = "Portrait"; }},
      {"relative orientation back to landscape", "orientation", "landscape",
       [&](Config& v) {
         // The view has to leave Landscape first, or going back to it would be no change and check
         // would stop the row.
         relative(v);
         v.ipad_orientation = "Portrait";
       },
       [](Config& x) { x.ipad_orientation = "Landscape"; }},
      {"orientation in the stored form", "orientation", "Portrait", relative, nullptr},
      {"absolute orientation without a display", "orientation", "portrait", nullptr, nullptr},
      {"absolute orientation of the selected display", "orientation", "portrait", nullptr,
       [](Config& x) { set_absolute_orientation(x, page_displays, page_displays[0], "Portrait", ipad_pro); },
       &page_displays[0]},
      {"the target display", "display", other_key, nullptr,
       [](Config& x) { select_target_display(x, page_displays, 1, ipad_pro); }, &page_displays[1]},
      {"the target display without a display", "display", other_key, nullptr, nullptr},
      {"area mode custom", "areaMode", "custom", nullptr,
       [](Config& x) { set_area_mode(x, page_displays, page_displays[0], config::MappingMode::custom, ipad_pro); },
       &page_displays[0]},
      {"area mode in the stored form", "areaMode", "match_aspect", nullptr, nullptr, &page_displays[0]},
      {"area mode without a display", "areaMode", "full", nullptr, nullptr},
      {"sign-in is no configuration change", "login", true, nullptr, nullptr},
      {"an unknown key", "pencilPressure", 0.5, nullptr, nullptr},
  };
  for (const auto& c : cases)
    check(c);

  // The page's name on the left, the name kept in the configuration on the right.
  const std::pair<const char*, const char*> draw_keys[] = {
      {"leftShift", "LeftShift"},       {"rightShift", "RightShift"}, {"leftControl", "LeftControl"},
      {"rightControl", "RightControl"}, {"leftAlt", "LeftAlt"},       {"rightAlt", "RightAlt"},
  };
  for (const auto& [page, stored] : draw_keys) {
    // "Unset" is none of the six names, so each of them counts as a change, including one that
    // happens to be the default.
    check({page, "drawKey", page, [](Config& v) { v.draw_clutch_key = "Unset"; },
           [stored](Config& x) { x.draw_clutch_key = stored; }});
  }
}

class SavePageSetting : public SettingsFilesTest {};

TEST_F(SavePageSetting, AChangeThatLeavesTheViewAsItWasIsNotSaved) {
  Config stored = config::default_config();
  stored.gamma = 1.5F;
  write_config(stored);
  // Reads the record back, so the view handed to the save equals what the file loads as.
  stored = file_config();
  const std::string bytes = testing::read_bytes(path);
  const auto time = write_time();
  // Neither a display nor a surface size is given, which is what makes the areaMode message below
  // come to nothing.
  PageSettingContext context{nullptr, page_displays, std::nullopt, true};

  // Four ways to change nothing: the value already stored, a text where a boolean belongs, a key
  // outside the configuration, and an area mode without a display.
  for (const auto& [key, value] : std::initializer_list<std::pair<std::string, json>>{
           {"gamma", 1.5}, {"tap", "true"}, {"login", true}, {"areaMode", "full"}}) {
    auto saved = save_page_setting(stored, stored, key, value, context);
    ASSERT_TRUE(saved) << key << ": " << saved.error().message;
    // The result has two layers: the outer one says whether the call succeeded, the inner one is
    // empty when nothing was saved.
    EXPECT_FALSE(*saved) << key;
  }
  EXPECT_EQ(testing::read_bytes(path), bytes);
  // Equal bytes alone would not show a rewrite with the same content; the write time does.
  EXPECT_EQ(write_time(), time);

  // The counterpart: the same call with a different value does save, and returns the record it
  // saved.
  auto saved = save_page_setting(stored, stored, "gamma", 0.8, context);
  ASSERT_TRUE(saved && *saved);
  // The JSON number is a double and the field a 32-bit float, so the comparison needs 0.8F; the
  // double 0.8 would not be equal.
  EXPECT_EQ((*saved)->gamma, 0.8F);
  EXPECT_EQ(file_config().gamma, 0.8F);
}

} // namespace
} // namespace tessaline::settings
