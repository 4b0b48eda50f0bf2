/*
 * Checks how a new display list or a new configuration is taken over, also while a pen stroke is
 * running. Each apply_display_change test builds a bench, copies its configuration as the next
 * one, alters what the case is about and makes a single call. The bench's display list, bounds and
 * input state go in as arguments and are updated in place, so the outcome is read from both the
 * returned change and the bench.
 */
#include "app/core/display_change.hpp"

#include <gtest/gtest.h>

#include "app/core/display_mapping.hpp"

namespace tessaline::core {
namespace {

using injector::CommandKind;

injector::DisplayEntry display(std::string key, std::int32_t x, std::int32_t width, std::int32_t height, bool primary) {
  injector::DisplayEntry entry;
  entry.key = std::move(key);
  entry.name = entry.key;
  entry.x = x;
  entry.width = width;
  entry.height = height;
  entry.primary = primary;
  return entry;
}

struct Bench {
  Bench() {
    displays = {display("A", 0, 1920, 1080, true)};
    // Derived from the list, so a test that alters displays has to compute the bounds again.
    bounds = display_bounds(displays);
    // As at the coordinator's start: the chosen display's profile is already in the configuration.
    config::select_display_mapping(config, displays, std::nullopt);
  }
  // The stroke starts through dispatch_pen, so input holds the contact as a tip-down event leaves
  // it. The returned commands are dropped because the tests read only that state.
  void pen_down() {
    protocol::PenEvent event;
    event.event_type = protocol::EventType::TipDown;
    event.x = 0.5F;
    event.y = 0.5F;
    event.force = 0.5F;
    event.flags = 0x01;
    injector::Mapping mapping{{}, {}, {0, 0, 1920, 1080}};
    (void)dispatch_pen(input, injector::PenSettings{}, mapping, event, bounds, std::nullopt, 1.0, std::nullopt);
  }
  config::Config config;
  std::vector<injector::DisplayEntry> displays;
  std::vector<injector::DisplayBounds> bounds;
  InputState input;
};

TEST(SameDisplayList, EveryFieldCounts) {
  const std::vector a{display("A", 0, 1920, 1080, true)};
  auto b = a;
  EXPECT_TRUE(same_display_list(a, b));
  // The only difference is a DPI value, which a comparison of keys and geometry alone would miss.
  b[0].dpi_x = 144;
  EXPECT_FALSE(same_display_list(a, b));
  EXPECT_FALSE(same_display_list(a, std::vector<injector::DisplayEntry>{}));
}

TEST(ApplyDisplayChange, UnpluggedDisplayWhileThePenIsDownLiftsItBeforeTheNewMapping) {
  Bench bench;
  bench.displays.push_back(display("B", 1920, 2560, 1440, false));
  bench.bounds = display_bounds(bench.displays);
  // Index 1 is B, and the list passed below holds A alone, so the display in use goes away in
  // mid-stroke.
  bench.config.display_index = 1;
  bench.pen_down();
  ASSERT_TRUE(bench.input.pen.in_contact);
  auto next = bench.config;
  const auto change = apply_display_change(bench.config, next, bench.displays, bench.bounds,
                                           {display("A", 0, 1920, 1080, true)}, bench.input);
  EXPECT_TRUE(change.displays_changed);
  ASSERT_FALSE(change.release.empty());
  // Only the two ends are pinned: the pen goes up first and its device is released last, whatever
  // commands come between.
  EXPECT_EQ(change.release.front().kind, CommandKind::PenUp);
  EXPECT_EQ(change.release.back().kind, CommandKind::ReleasePenDevice);
  EXPECT_FALSE(bench.input.pen.in_contact);
  EXPECT_EQ(bench.displays.size(), 1u);
  EXPECT_EQ(bench.bounds.size(), 1u);
  // The index no longer fits: the primary display is used.
  EXPECT_EQ(change.mapping.bounds, (injector::PixelRect{0, 0, 1920, 1080}));
}

TEST(ApplyDisplayChange, SameListAndSameSettingsReleaseNothing) {
  Bench bench;
  bench.pen_down();
  auto next = bench.config;
  // The held list serves as the new one too, so no field can differ.
  const auto change =
      apply_display_change(bench.config, next, bench.displays, bench.bounds, bench.displays, bench.input);
  EXPECT_FALSE(change.displays_changed);
  EXPECT_FALSE(change.mapping_settings_changed);
  EXPECT_TRUE(change.release.empty());
  EXPECT_TRUE(bench.input.pen.in_contact) << "an unchanged desktop leaves the stroke alone";
}

TEST(ApplyDisplayChange, ModeChangeSwitchesTheRelativeState) {
  Bench bench;
  auto next = bench.config;
  next.pencil_mapping = config::PencilMapping::Relative;
  const auto change =
      apply_display_change(bench.config, next, bench.displays, bench.bounds, bench.displays, bench.input);
  EXPECT_TRUE(change.mapping_settings_changed);
  EXPECT_TRUE(bench.input.relative.has_value());
  // The same display stays chosen, so only the settings flag tells the caller to announce the area again.
  EXPECT_FALSE(change.profile_changed);
}

TEST(ApplyDisplayChange, GammaAloneIsNoMappingChange) {
  Bench bench;
  auto next = bench.config;
  // gamma belongs to the configuration but not to the mapping, so comparing whole Config values
  // would raise the flag wrongly here.
  next.gamma = 1.7F;
  const auto change =
      apply_display_change(bench.config, next, bench.displays, bench.bounds, bench.displays, bench.input);
  EXPECT_FALSE(change.mapping_settings_changed);
}

} // namespace
} // namespace tessaline::core
