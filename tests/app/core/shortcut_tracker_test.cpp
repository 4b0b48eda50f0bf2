#include "app/core/shortcut_tracker.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "app/records/pencil_shortcut_codecs.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::core {
namespace {

using protocol::EventType;

constexpr const char* undo_file = R"({"version": 2,
  "squeeze": {"type": "builtin", "action": "undo"},
  "doubleTap": {"type": "key", "keys": [{"code": "KeyY", "mods": ["Primary"]}]},
  "scenarios": [{"id": "paint", "name": "Paint", "kind": "app", "enabled": true, "macBundle": [],
                 "winExe": ["Paint.exe"],
                 "squeeze": {"type": "alternate", "keys": [{"code": "KeyB", "mods": []}, {"code": "KeyN", "mods": []}]}}]})";

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The file's time moved on without waiting: the tracker compares stamps, not wall time.
void bump_time(const std::filesystem::path& path, int seconds) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

class FixedForeground final : public ForegroundDetector {
public:
  Result<ForegroundApp> identify() override {
    if (!app)
      return fail("no foreground");
    return *app;
  }
  Result<std::uint64_t> foreground_window() override {
    if (!window_after)
      return fail("no foreground");
    return *window_after;
  }
  std::optional<ForegroundApp> app;
  std::optional<std::uint64_t> window_after;
};

TEST(LegacyShortcuts, ToggleEraserBecomesTheKeyEChord) {
  config::Config config;
  config.squeeze_action = "Undo";
  config.double_tap_action = "ToggleEraser";
  auto source = file_shortcut_source(std::nullopt);
  const auto shortcuts = legacy_shortcuts(config, *source);
  EXPECT_EQ(shortcuts.squeeze, (records::Binding{records::BuiltinBinding{config::PencilAction::Undo}}));
  EXPECT_EQ(shortcuts.double_tap, (records::Binding{records::KeyBinding{{records::Chord{"KeyE", {}}}}}));
}

TEST(LegacyShortcuts, UnknownActionsFallBack) {
  config::Config config;
  config.squeeze_action = "rightclick";
  config.double_tap_action = "nonsense";
  auto source = file_shortcut_source(std::nullopt);
  const auto shortcuts = legacy_shortcuts(config, *source);
  EXPECT_EQ(shortcuts.squeeze, (records::Binding{records::BuiltinBinding{config::PencilAction::RightClick}}));
  EXPECT_EQ(shortcuts.double_tap, (records::Binding{records::KeyBinding{{records::Chord{"KeyE", {}}}}}));
}

TEST(ShortcutTracker, UnreadableFileAtStartGivesLegacyThenANewValidFileReplacesIt) {
  testing::ScratchFolder folder;
  const auto path = folder.path() / "pencil-shortcuts.json";
  write_file(path, "{ not json");
  config::Config config;
  auto source = file_shortcut_source(path);
  auto tracker = load_shortcuts(config, *source);
  tracker.stamp = *source->stamp();
  EXPECT_EQ(tracker.shortcuts, legacy_shortcuts(config, *source));

  // A valid file with a new modification time replaces them.
  write_file(path, undo_file);
  bump_time(path, 10);
  EXPECT_TRUE(reload_shortcuts_if_changed(tracker, config, *source));
  EXPECT_EQ(tracker.shortcuts.squeeze, (records::Binding{records::BuiltinBinding{config::PencilAction::Undo}}));

  // Unchanged stamp: nothing is read again.
  EXPECT_FALSE(reload_shortcuts_if_changed(tracker, config, *source));
  // Touched without a change of content: no reload is reported.
  bump_time(path, 20);
  EXPECT_FALSE(reload_shortcuts_if_changed(tracker, config, *source));
  // A broken file later keeps the shortcuts that were loaded.
  write_file(path, "[");
  bump_time(path, 30);
  EXPECT_FALSE(reload_shortcuts_if_changed(tracker, config, *source));
  EXPECT_EQ(tracker.shortcuts.squeeze, (records::Binding{records::BuiltinBinding{config::PencilAction::Undo}}));
}

TEST(ShortcutTracker, NoFileAndToggleEraserMakesADoubleTapSendKeyE) {
  testing::ScratchFolder folder;
  config::Config config; // double tap ToggleEraser by default
  auto source = file_shortcut_source(folder.path() / "pencil-shortcuts.json");
  auto tracker = load_shortcuts(config, *source);
  FixedForeground foreground;
  const auto action = resolve_gesture(tracker, EventType::PencilDoubleTap, foreground);
  ASSERT_TRUE(action);
  ASSERT_TRUE(std::holds_alternative<records::Chord>(*action));
  EXPECT_EQ(std::get<records::Chord>(*action).code, "KeyE");
}

struct ResolveCase {
  const char* name;
  EventType kind;
  std::optional<ForegroundApp> app;
  std::optional<std::uint64_t> window_after;
  std::optional<GestureAction> expected;
};

class ResolveGesture : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveGesture, UsesTheForegroundApplicationOnlyWhileItStaysInFront) {
  const auto& c = GetParam();
  auto shortcuts = records::parse_shortcuts(undo_file);
  ASSERT_TRUE(shortcuts) << shortcuts.error().message;
  ShortcutTracker tracker{*shortcuts, {}, {}};
  FixedForeground foreground;
  foreground.app = c.app;
  foreground.window_after = c.window_after;
  EXPECT_EQ(resolve_gesture(tracker, c.kind, foreground), c.expected);
}

const GestureAction undo{config::PencilAction::Undo};
const GestureAction first_chord{records::Chord{"KeyB", {}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveGesture,
    ::testing::Values(
        ResolveCase{"paint_in_front", EventType::PencilButton, ForegroundApp{"PAINT.EXE", 7}, 7, first_chord},
        ResolveCase{"window_changed_meanwhile", EventType::PencilButton, ForegroundApp{"Paint.exe", 7}, 8, undo},
        ResolveCase{"foreground_unknown", EventType::PencilButton, std::nullopt, std::nullopt, undo},
        ResolveCase{"other_app", EventType::PencilButton, ForegroundApp{"notepad.exe", 3}, 3, undo},
        ResolveCase{"double_tap_global_chord", EventType::PencilDoubleTap, ForegroundApp{"Paint.exe", 7}, 7,
                    GestureAction{records::Chord{"KeyY", {records::ChordModifier::Primary}}}},
        ResolveCase{"not_a_gesture", EventType::Move, ForegroundApp{"Paint.exe", 7}, 7, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveGesture, AlternateBindingSendsItsChordsInTurn) {
  auto shortcuts = records::parse_shortcuts(undo_file);
  ASSERT_TRUE(shortcuts);
  ShortcutTracker tracker{*shortcuts, {}, {}};
  FixedForeground foreground;
  foreground.app = ForegroundApp{"paint.exe", 1};
  foreground.window_after = 1;
  std::vector<std::string> sent;
  for (int i = 0; i < 3; ++i)
    sent.push_back(std::get<records::Chord>(*resolve_gesture(tracker, EventType::PencilButton, foreground)).code);
  EXPECT_EQ(sent, (std::vector<std::string>{"KeyB", "KeyN", "KeyB"}));
}

} // namespace
} // namespace tessaline::core
