#include "app/core/shortcut_tracker.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using protocol::EventType;
using records::Binding;
using records::BuiltinBinding;
using records::Chord;
using records::KeyBinding;
using records::Shortcuts;

Shortcuts set_with_squeeze(config::PencilAction action) {
  return Shortcuts{2, Binding{BuiltinBinding{action}}, Binding{KeyBinding{{Chord{"KeyE", {}}}}}, {}};
}

// A shortcut file the test scripts: its time stamp, and what each load answers.
class ScriptedSource final : public ShortcutSource {
public:
  std::optional<std::uint64_t> stamp() override { return file_stamp; }
  Result<Shortcuts> load(std::string_view squeeze, std::string_view double_tap) override {
    loads.emplace_back(squeeze, double_tap);
    return content;
  }
  Shortcuts default_shortcuts(std::string_view squeeze, std::string_view double_tap) override {
    defaults_asked.emplace_back(squeeze, double_tap);
    return set_with_squeeze(config::PencilAction::MiddleClick);
  }
  bool same_as_last_load(std::string_view, std::string_view) override { return knows_same_set; }

  std::optional<std::uint64_t> file_stamp;
  bool knows_same_set = false;
  Result<Shortcuts> content = fail("no file content");
  std::vector<std::pair<std::string, std::string>> loads;
  std::vector<std::pair<std::string, std::string>> defaults_asked;
};

class CountingMatcher final : public GestureMatcher {
public:
  GestureAction resolve(PencilGesture gesture, const Shortcuts& shortcuts, const ForegroundApp& app) override {
    asked.push_back({gesture, app});
    seen_squeeze = shortcuts.squeeze;
    return answer;
  }
  void reset() override { ++resets; }

  struct Asked {
    PencilGesture gesture;
    ForegroundApp app;
  };
  GestureAction answer{Chord{"KeyB", {}}};
  std::vector<Asked> asked;
  std::optional<Binding> seen_squeeze;
  int resets = 0;
};

class ScriptedForeground final : public ForegroundDetector {
public:
  std::optional<ForegroundApp> foreground_app() override { return app; }
  std::optional<std::uint64_t> foreground_window() override {
    if (windows_after.empty())
      return std::nullopt;
    auto window = windows_after.front();
    windows_after.pop_front();
    return window;
  }
  std::optional<ForegroundApp> app;
  std::deque<std::optional<std::uint64_t>> windows_after; // what each second look sees
};

struct DefaultCase {
  const char* name;
  const char* squeeze;
  const char* double_tap;
  const char* squeeze_used;
  const char* double_tap_used;
  std::vector<std::string> warnings;
};

class DefaultShortcuts : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultShortcuts, UseTheConfiguredActionsOrWarnAndFallBack) {
  const auto& c = GetParam();
  testing::LogCapture log;
  config::Config config;
  config.squeeze_action = c.squeeze;
  config.double_tap_action = c.double_tap;
  ScriptedSource source;
  EXPECT_EQ(default_shortcuts(config, source), set_with_squeeze(config::PencilAction::MiddleClick));
  ASSERT_EQ(source.defaults_asked.size(), 1U);
  const std::pair<std::string, std::string> used{c.squeeze_used, c.double_tap_used};
  EXPECT_EQ(source.defaults_asked[0], used);
  EXPECT_EQ(log.lines(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultShortcuts,
    ::testing::Values(DefaultCase{"known", "Undo", "ToggleEraser", "Undo", "ToggleEraser", {}},
                      DefaultCase{"unknown_names",
                                  "rightclick",
                                  "",
                                  "RightClick",
                                  "ToggleEraser",
                                  {"warning [config] unknown action 'rightclick' — falling back to RightClick",
                                   "warning [config] unknown action '' — falling back to ToggleEraser"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadShortcutState, TakesTheFileSetWithTheConfiguredNamesAndNoStampYet) {
  config::Config config;
  config.squeeze_action = "Pan";
  ScriptedSource source;
  source.file_stamp = 10;
  source.content = set_with_squeeze(config::PencilAction::Undo);
  const auto tracker = load_shortcut_state(config, source);
  EXPECT_EQ(tracker.shortcuts, set_with_squeeze(config::PencilAction::Undo));
  EXPECT_EQ(tracker.stamp, std::nullopt);
  EXPECT_EQ(source.loads, (std::vector<std::pair<std::string, std::string>>{{"Pan", "ToggleEraser"}}));
  EXPECT_TRUE(source.defaults_asked.empty());
}

TEST(LoadShortcutState, AFailedLoadGivesTheDefaultSetWithoutAMessage) {
  testing::LogCapture log;
  config::Config config;
  ScriptedSource source;
  source.content = fail("invalid Tessaline Pencil shortcuts");
  const auto tracker = load_shortcut_state(config, source);
  EXPECT_EQ(tracker.shortcuts, set_with_squeeze(config::PencilAction::MiddleClick));
  EXPECT_TRUE(log.lines().empty());
}

// One look of the slow tick at the file: its stamp and content then, and what the tracker must do.
struct ReloadStep {
  std::optional<std::uint64_t> stamp;
  std::optional<config::PencilAction> content; // nothing: the load fails
  bool reads;
  bool replaced;
};

struct ReloadCase {
  const char* name;
  std::vector<ReloadStep> steps;
};

class ReloadShortcuts : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(ReloadShortcuts, ReadsOnANewStampAndReplacesOnlyADifferentSet) {
  config::Config config;
  ScriptedSource source;
  CountingMatcher matcher;
  ShortcutTracker tracker{set_with_squeeze(config::PencilAction::Undo), std::nullopt};
  int step_number = 0;
  int resets = 0;
  for (const auto& step : GetParam().steps) {
    SCOPED_TRACE(step_number++);
    source.file_stamp = step.stamp;
    source.content = step.content ? Result<Shortcuts>(set_with_squeeze(*step.content))
                                  : Result<Shortcuts>(fail("invalid Tessaline Pencil shortcuts"));
    const auto expected = step.replaced ? set_with_squeeze(*step.content) : tracker.shortcuts;
    const auto loads_before = source.loads.size();
    EXPECT_EQ(reload_shortcuts_if_changed(tracker, config, source, matcher), step.replaced);
    EXPECT_EQ(source.loads.size() - loads_before, step.reads ? 1U : 0U);
    EXPECT_EQ(tracker.shortcuts, expected);
    resets += step.replaced ? 1 : 0;
    EXPECT_EQ(matcher.resets, resets) << "the match state starts over exactly when the set is replaced";
  }
}

using config::PencilAction;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReloadShortcuts,
    ::testing::Values(ReloadCase{"first_look_reads_even_an_unchanged_set",
                                 {{10, PencilAction::Undo, true, false}, {10, PencilAction::Undo, false, false}}},
                      ReloadCase{"new_stamp_and_new_set_replaces",
                                 {{10, PencilAction::Undo, true, false},
                                  {11, PencilAction::Redo, true, true},
                                  {11, PencilAction::Pan, false, false}}},
                      ReloadCase{"touched_without_change_keeps_the_set",
                                 {{10, PencilAction::Undo, true, false}, {12, PencilAction::Undo, true, false}}},
                      ReloadCase{"failed_read_keeps_the_set_and_its_stamp_counts_as_seen",
                                 {{10, std::nullopt, true, false},
                                  {10, PencilAction::Redo, false, false},
                                  {13, PencilAction::Redo, true, true}}},
                      // No stamp (the file was deleted, or its time cannot be read): every look reads, so a deleted
                      // file brings the default set that the loader answers for it.
                      ReloadCase{"unreadable_stamp_reads_every_time",
                                 {{std::nullopt, PencilAction::Undo, true, false},
                                  {std::nullopt, PencilAction::Undo, true, false},
                                  {std::nullopt, PencilAction::ZoomIn, true, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutReload, ASourceThatKnowsItsLastSetWouldComeAgainIsNotLoaded) {
  config::Config config;
  ScriptedSource source;
  CountingMatcher matcher;
  ShortcutTracker tracker{set_with_squeeze(config::PencilAction::Undo), std::nullopt};
  source.knows_same_set = true;
  source.content = set_with_squeeze(config::PencilAction::Redo); // what a load would give, were it asked
  EXPECT_FALSE(reload_shortcuts_if_changed(tracker, config, source, matcher));
  EXPECT_TRUE(source.loads.empty());
  EXPECT_EQ(tracker.shortcuts, set_with_squeeze(config::PencilAction::Undo));
  EXPECT_EQ(matcher.resets, 0);

  source.knows_same_set = false;
  EXPECT_TRUE(reload_shortcuts_if_changed(tracker, config, source, matcher));
  EXPECT_EQ(source.loads.size(), 1U);
  EXPECT_EQ(tracker.shortcuts, set_with_squeeze(config::PencilAction::Redo));
}

struct GestureCase {
  const char* name;
  EventType kind;
  std::optional<ForegroundApp> app;
  std::deque<std::optional<std::uint64_t>> windows_after;
  std::optional<GestureAction> expected;
  bool matcher_asked;
  bool reset;
};

class ResolvePencilGesture : public ::testing::TestWithParam<GestureCase> {};

TEST_P(ResolvePencilGesture, AsksTheMatcherOnlyForAnApplicationThatStaysInFront) {
  const auto& c = GetParam();
  ShortcutTracker tracker{set_with_squeeze(config::PencilAction::Undo), std::nullopt};
  ScriptedForeground foreground;
  foreground.app = c.app;
  foreground.windows_after = c.windows_after;
  CountingMatcher matcher;
  EXPECT_EQ(resolve_pencil_gesture(tracker, c.kind, foreground, matcher), c.expected);
  ASSERT_EQ(matcher.asked.size(), c.matcher_asked ? 1U : 0U);
  if (c.matcher_asked) {
    EXPECT_EQ(matcher.asked[0].app, *c.app);
    EXPECT_EQ(matcher.asked[0].gesture,
              c.kind == EventType::PencilDoubleTap ? PencilGesture::double_tap : PencilGesture::squeeze);
    EXPECT_EQ(matcher.seen_squeeze, tracker.shortcuts.squeeze);
  }
  EXPECT_EQ(matcher.resets, c.reset ? 1 : 0);
}

const GestureAction matched{Chord{"KeyB", {}}};
const GestureAction does_nothing{config::PencilAction::Disabled};
const ForegroundApp krita{"krita.exe", 7};

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePencilGesture,
    ::testing::Values(
        GestureCase{"squeeze_in_front", EventType::PencilButton, krita, {7}, matched, true, false},
        GestureCase{"double_tap_in_front", EventType::PencilDoubleTap, krita, {7}, matched, true, false},
        GestureCase{
            "unknown_executable_still_asks", EventType::PencilButton, ForegroundApp{"", 7}, {7}, matched, true, false},
        GestureCase{"nothing_in_front", EventType::PencilButton, std::nullopt, {}, does_nothing, false, true},
        GestureCase{"other_window_came_forward", EventType::PencilDoubleTap, krita, {8}, does_nothing, true, true},
        GestureCase{"window_gone_meanwhile", EventType::PencilButton, krita, {std::nullopt}, does_nothing, true, true},
        GestureCase{"not_a_gesture", EventType::Move, krita, {7}, std::nullopt, false, false},
        GestureCase{
            "barrel_roll_is_not_a_gesture", EventType::PencilBarrelRoll, krita, {7}, std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaline::core
