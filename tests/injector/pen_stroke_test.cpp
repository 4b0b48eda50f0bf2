// A stroke from pencil events to the injection log: planner, executor and the recording desktop together.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "injector/injector_executor.hpp"
#include "injector/key_chord.hpp"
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
  auto sample = [](SampleKind type, float x, float y) {
    return PenEventInput{.type = type, .flags = 0, .x = x, .y = y, .force = 0.5F, .altitude = 1.5707964F, .azimuth = 0};
  };
  for (const auto& event : {sample(SampleKind::TipDown, 0.5F, 0.5F), sample(SampleKind::Move, 0.5F, 0.6F),
                            sample(SampleKind::Move, 0.5F, 0.7F), sample(SampleKind::TipUp, 0.5F, 0.7F)}) {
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

std::vector<std::string> log_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A list of commands reaches the log as one piece when it has run, its lines in order; a lone command at once.
TEST(PenStroke, CommandListReachesTheInjectionLogTogetherWhenItHasRun) {
  const ::tessaline::testing::ScratchFolder scratch;
  const auto log_path = scratch.path() / "inject.log";
  platform::DesktopOptions options;
  options.inject_log = log_path;
  auto desktop = std::make_shared<platform::Desktop>(options);
  desktop->place_cursor({0, 0});
  ManualClock clock;
  ::tessaline::testing::LogCapture log{"tessaline_injector::windows_inject"};
  Injector injector(make_injector_facilities(desktop), clock, log.logger());
  // A keyboard hook runs while the keys are injected, so it sees what the log holds in the middle of the list.
  std::vector<std::size_t> seen_by_hook;
  desktop->add_keyboard_hook([&](std::uint64_t, const platform::LowLevelKeyEvent&) {
    seen_by_hook.push_back(log_lines(log_path).size());
    return platform::HookAnswer::Pass;
  });

  const CommandList sample{ensure_pen_device_command(), pen_down_command(0.5F, 0, 0, 100, 200),
                           key_chord_command(0, KEY_KIND_VIRTUAL, 0x5A), InjectorCommand{},
                           pen_up_command(0.5F, 0, 0, 100, 200)};
  injector.execute_commands(sample);
  EXPECT_EQ(seen_by_hook, (std::vector<std::size_t>{0, 0}));
  const std::vector<std::string> expected{
      R"({"kind":"pen","flags":73734,"x":100,"y":200,"pressure":512,"tiltX":0,"tiltY":0})",
      R"({"kind":"mouse","flags":49153,"dx":3430,"dy":12166,"data":0,"extra":0})",
      R"({"kind":"key","vk":90,"scan":0,"flags":0,"extra":1414745166})",
      R"({"kind":"key","vk":90,"scan":0,"flags":2,"extra":1414745166})",
  };
  EXPECT_EQ(log_lines(log_path), expected) << "the list ends at its first empty command";

  // Outside a list each input's line is written as it is injected (the hooks run once both keys went in).
  injector.execute_command(key_chord_command(0, KEY_KIND_VIRTUAL, 0x5A));
  EXPECT_EQ(seen_by_hook, (std::vector<std::size_t>{0, 0, 6, 6}));
  EXPECT_EQ(log_lines(log_path).size(), 6u);
}

} // namespace
} // namespace tessaline::injector
