/*
 * Checks the mapping from pen to screen by drawing the same centre stroke three times: with the
 * initial settings, after a region drag and after a return to the full area. The iPad's script
 * waits for a line before each stroke, so the test decides which settings are in force when it
 * lands. Between strokes the test saves a change, wakes the receiver and waits for its log to
 * report another applied configuration. Landing points are read from the injection log.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "app/config/config_members.hpp"
#include "app/config/config_path.hpp"
#include "app/config/display_profiles.hpp"
#include "app/settings/page_settings.hpp"
#include "app/settings/region_drag.hpp"
#include "app/tray/tray_loop.hpp"
#include "injector/display_enumeration.hpp"
#include "platform/display_source.hpp"
#include "platform/window_messages.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

// Three strokes through the iPad's centre, each once the test sends a line.
void write_strokes(const std::filesystem::path& script) {
  std::ofstream out(script);
  out << R"({"op":"await","kind":"ActiveArea","timeoutMs":10000})"
         "\n"
      << R"({"op":"deviceInfo"})"
         "\n"
      << R"({"op":"await","kind":"ActiveArea","timeoutMs":3000})"
         "\n";
  // The three rounds match the three stroke() calls in the test. Each waits up to 60 s for its
  // line, which leaves time for the settings to be saved and applied in between.
  for (int i = 0; i < 3; ++i) {
    out << R"({"op":"awaitLine","timeoutMs":60000})"
           "\n"
        << R"({"op":"events","events":[{"type":"TipDown","x":0.5,"y":0.5,"force":0.5,"altitude":0.875,"azimuth":0.5}]})"
           "\n"
        << R"({"op":"wait","ms":20})"
           "\n"
        << R"({"op":"events","events":[{"type":"TipUp","x":0.5,"y":0.5,"force":0.0,"altitude":0.875,"azimuth":0.5}]})"
           "\n";
  }
}

// The count is useful only against an earlier one: a caller notes it before a save and waits for
// it to grow.
std::size_t applied_count(const std::filesystem::path& log) {
  const std::string text = read_file(log);
  std::size_t count = 0;
  for (auto at = text.find("[config] applied settings"); at != std::string::npos;
       at = text.find("[config] applied settings", at + 1))
    ++count;
  return count;
}

void poke_receiver() {
  auto posted = platform::post_window_message(tray::listener_window_class, {tray::control_inbox_message, 0, 0});
  EXPECT_TRUE(posted && *posted);
}

// A drag of the display region in the mapping editor moves where the receiver puts the iPad's centre, and choosing
// the full area brings it back.
TEST(SettingsRegions, ADisplayRegionDragMovesWhereTheStrokeLands) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto receiver_log = data_dir / "tessaline.log";
  const auto inject_log = session.root() / "inject.jsonl";
  testing::ScopedEnvironment displays_file("TESSALINE_DISPLAYS",
                                           std::string(TESSALINE_FIXTURES_DIR) + "/startup/one_display.json");
  // The script has to be complete before the iPad starts, as its path is passed on the command
  // line.
  write_strokes(session.root() / "strokes.jsonl");
  auto cable = testing::start_cabled_ipad({"--usb", "--script", (session.root() / "strokes.jsonl").string()},
                                          "REGION-IPAD-SERIAL");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;
  std::optional<nlohmann::json> status;
  ASSERT_TRUE(testing::status_holds(
      data_dir / "status.json", status, [](const nlohmann::json& s) { return s["connected"] == true; },
      {session.home(), data_dir}, 30s))
      << read_file(receiver_log);

  // Where the centre of stroke `n` (from 1) went down.
  auto stroke = [&](std::size_t n) -> std::optional<nlohmann::json> {
    // One line releases one stroke, so calls must run in order, 1 to 3, without repeats.
    EXPECT_TRUE(cable.ipad.write_stdin("draw\n"));
    std::optional<nlohmann::json> down;
    testing::wait_for(
        [&] {
          // Starts from zero at each check because the whole log is read again. The flag test
          // comes first in the condition below, so frames without the down flag are not counted.
          std::size_t seen = 0;
          for (const auto& frame : testing::pen_frames(inject_log))
            if ((frame["flags"].get<int>() & testing::pointer_flag_down) != 0 && ++seen == n)
              down = frame;
          // Waiting for the lift as well means that the stroke is over before the caller changes
          // any settings.
          return down.has_value() && testing::lifts(inject_log) >= n;
        },
        {session.root()}, 20s);
    return down;
  };
  auto first = stroke(1);
  ASSERT_TRUE(first) << read_file(receiver_log) << read_file(inject_log);
  // The centre of a 1920 by 1080 area at the origin: 0.5 * 1920 = 960 and 0.5 * 1080 = 540, give
  // or take one pixel for rounding.
  EXPECT_NEAR((*first)["x"].get<int>(), 960, 1);
  EXPECT_NEAR((*first)["y"].get<int>(), 540, 1);

  std::vector<injector::DisplayEntry> displays = injector::list_displays(*platform::make_display_source());
  ASSERT_EQ(displays.size(), 1u);
  auto read = config::read_config_locked();
  ASSERT_TRUE(read) << read.error().message;
  config::Config stored = read->value_or(config::default_config());
  config::Config view = stored;
  config::select_display_mapping(view, displays, std::nullopt);

  // The top left handle moves right by half the width while the right edge stays put: x goes from
  // 0 to 0.5 and width from 1 to 0.5. With dy at 0, y and height keep 0 and 1.
  const nlohmann::json drag = {{"display", displays[0].key},
                               {"region", "displayRegion"},
                               {"dx", 0.5},
                               {"dy", 0},
                               {"handle", "topLeft"},
                               {"start", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}};
  // Taken before the save, so that an apply which follows at once still counts as new.
  std::size_t applied = applied_count(receiver_log);
  auto dragged = settings::save_region_drag(*config::config_file_path(), view, displays, std::nullopt, drag);
  ASSERT_TRUE(dragged) << dragged.error().message;
  EXPECT_EQ(dragged->display_region, (config::RectConfig{0.5, 0, 0.5, 1}));
  poke_receiver();
  // Without this wait the stroke could still be mapped through the old region.
  ASSERT_TRUE(testing::wait_for([&] { return applied_count(receiver_log) > applied; }, {data_dir}, 10s))
      << read_file(receiver_log);
  auto second = stroke(2);
  ASSERT_TRUE(second) << read_file(inject_log);
  // The region now starts at 960 and is 960 wide, so the centre lands at 960 + 0.5 * 960 = 1440;
  // the vertical position is unchanged.
  EXPECT_NEAR((*second)["x"].get<int>(), 1440, 1);
  EXPECT_NEAR((*second)["y"].get<int>(), 540, 1);

  // The next save must start from the dragged record; the old one still has the region from before
  // the drag.
  stored = *dragged;
  view = stored;
  config::select_display_mapping(view, displays, std::nullopt);
  // A new baseline is needed, as the count has already passed the earlier one and the wait would
  // end at once.
  applied = applied_count(receiver_log);
  // Holds a pointer into `displays`, so the vector must not be resized or destroyed while the
  // context is in use.
  settings::PageSettingContext context{&displays[0], displays, std::nullopt, false};
  auto full = settings::save_page_setting(stored, view, "areaMode", "full", context);
  // error() is read only when the save failed; a save that succeeded without a change has no error
  // to show.
  ASSERT_TRUE(full && *full) << (full ? "nothing saved" : full.error().message);
  poke_receiver();
  ASSERT_TRUE(testing::wait_for([&] { return applied_count(receiver_log) > applied; }, {data_dir}, 10s))
      << read_file(receiver_log);
  auto third = stroke(3);
  ASSERT_TRUE(third) << read_file(inject_log);
  EXPECT_NEAR((*third)["x"].get<int>(), 960, 1);
  EXPECT_NEAR((*third)["y"].get<int>(), 540, 1);

  testing::stop_receiver(*receiver);
}

} // namespace
} // namespace tessaline
