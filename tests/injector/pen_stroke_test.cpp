// A stroke from pencil events to the injection log: planner, executor and the recording desktop together.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "injector/injector_executor.hpp"
#include "injector/pen_planner.hpp"
#include "injector_test_desktop.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::injector {
namespace {

TEST(PenStroke, EventsLandAsPenFramesInTheInjectionLogWithTheCursorFollowing) {
  const ::tessaline::testing::ScratchFolder scratch;
  const auto log_path = scratch.path() / "inject.log";
  platform::DesktopOptions options;
  options.virtual_screen = {-1920, 0, 3840, 1080};
  options.inject_log = log_path;
  auto desktop = std::make_shared<platform::Desktop>(options);
  desktop->place_cursor({-1920, 0});
  ManualClock clock;
  ::tessaline::testing::LogCapture log{"tessaline_injector::windows_inject"};
  Injector injector(make_injector_facilities(desktop), clock, log.logger());

  const Mapping mapping{.ipad_region = {0, 0, 1, 1}, .display_region = {0, 0, 1, 1}, .bounds = {0, 0, 1920, 1080}};
  const std::vector<DisplayBounds> displays{{-1920, 0, 1920, 1080, 96}, {0, 0, 1920, 1080, 96}};
  PenState state;
  const PenSettings settings{.gamma = 2.0F, .squeeze_action = 0, .double_tap_action = 4};
  auto sample = [](protocol::EventType type, float x, float y) {
    return PenEventInput{.type = type, .flags = 0, .x = x, .y = y, .force = 0.5F, .altitude = 1.5707964F, .azimuth = 0};
  };
  for (const auto& event :
       {sample(protocol::EventType::TipDown, 0.5F, 0.5F), sample(protocol::EventType::Move, 0.5F, 0.6F),
        sample(protocol::EventType::Move, 0.5F, 0.7F), sample(protocol::EventType::TipUp, 0.5F, 0.7F)}) {
    injector.execute_commands(plan_pen_absolute(state, settings, mapping, event));
  }
  injector.execute_commands(end_pen_session(state, displays));

  std::ifstream in(log_path);
  std::vector<std::string> pen_lines;
  std::size_t mouse_lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(R"({"kind":"pen")"))
      pen_lines.push_back(line);
    if (line.starts_with(R"({"kind":"mouse")"))
      ++mouse_lines;
  }
  // Pixels are relative to the virtual screen's left edge at -1920.
  EXPECT_EQ(pen_lines, (std::vector<std::string>{
                           R"({"kind":"pen","flags":73734,"x":2880,"y":540,"pressure":256,"tiltX":0,"tiltY":0})",
                           R"({"kind":"pen","flags":139270,"x":2880,"y":647,"pressure":256,"tiltX":0,"tiltY":0})",
                           R"({"kind":"pen","flags":139270,"x":2880,"y":755,"pressure":256,"tiltX":0,"tiltY":0})",
                           R"({"kind":"pen","flags":270338,"x":2880,"y":755,"pressure":256,"tiltX":0,"tiltY":0})",
                           R"({"kind":"pen","flags":131072,"x":2880,"y":755,"pressure":0,"tiltX":0,"tiltY":0})",
                       }));
  EXPECT_EQ(mouse_lines, 3u); // the cursor followed the down and both moves
  EXPECT_EQ(*injector.read_cursor(), (ScreenPoint{960, 755}));
  EXPECT_EQ(desktop->live_pen_devices(), 0u);
  EXPECT_TRUE(log.lines().size() <= 1); // at most the verified-cursor line
}

} // namespace
} // namespace tessaline::injector
