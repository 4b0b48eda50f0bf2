#include "app/startup/pencil_shortcut_services.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/pencil_shortcuts_file.hpp"
#include "app/startup/coordinator_wiring.hpp"
#include "platform/file_times.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::startup {
namespace {

using records::Chord;
using records::ChordModifier;

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(PencilShortcutSource, AMissingFileGivesTheDefaultSetAndStaysMissing) {
  testing::ScratchFolder folder;
  const auto path = folder.path() / "pencil-shortcuts.json";
  auto source = pencil_shortcut_source(path);
  EXPECT_EQ(source->stamp(), std::nullopt);
  auto loaded = source->load("Undo", "ToggleEraser");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, shell::default_shortcuts("Undo", "ToggleEraser"));
  EXPECT_FALSE(std::filesystem::exists(path)) << "the receiver never writes the file";
  EXPECT_EQ(source->default_shortcuts("Undo", "ToggleEraser"), *loaded);
}

TEST(PencilShortcutSource, ReadsTheFileWithItsStampAndRefusesAnInvalidOne) {
  testing::ScratchFolder folder;
  const auto path = folder.path() / "pencil-shortcuts.json";
  auto shortcuts = shell::default_shortcuts("RightClick", "ToggleEraser");
  shortcuts.squeeze = records::Binding{records::BuiltinBinding{config::PencilAction::Pan}};
  ASSERT_TRUE(shell::save_shortcuts_at(path, shortcuts));
  auto source = pencil_shortcut_source(path);
  ASSERT_TRUE(source->stamp());
  auto loaded = source->load("RightClick", "ToggleEraser");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, shortcuts);

  // A set without the built-in "krita" scenario breaks the set rules.
  auto json = nlohmann::json::parse(std::ifstream(path));
  json["scenarios"].erase(json["scenarios"].begin());
  write_file(path, json.dump());
  const auto refused = source->load("RightClick", "ToggleEraser");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid Tessaline Pencil shortcuts");
}

// What the source saw stands only until the file changes: each way it can change is seen at the next question.
TEST(PencilShortcutSource, EveryChangeOfTheFileIsSeenAtTheNextLook) {
  testing::ScratchFolder folder;
  const auto path = folder.path() / "pencil-shortcuts.json";
  auto source = pencil_shortcut_source(path);
  const auto defaults = shell::default_shortcuts("RightClick", "ToggleEraser");
  EXPECT_EQ(source->stamp(), std::nullopt);
  ASSERT_EQ(source->load("RightClick", "ToggleEraser"), defaults);
  EXPECT_EQ(source->stamp(), std::nullopt) << "asked again with nothing changed";
  ASSERT_EQ(source->load("RightClick", "ToggleEraser"), defaults);

  auto panning = defaults;
  panning.squeeze = records::Binding{records::BuiltinBinding{config::PencilAction::Pan}};
  ASSERT_TRUE(shell::save_shortcuts_at(path, panning)); // created
  const auto created = source->stamp();
  ASSERT_TRUE(created);
  EXPECT_EQ(created, platform::file_metadata(path)->last_write_time);
  ASSERT_EQ(source->load("RightClick", "ToggleEraser"), panning);

  auto undoing = defaults;
  undoing.squeeze = records::Binding{records::BuiltinBinding{config::PencilAction::Undo}};
  ASSERT_TRUE(shell::save_shortcuts_at(path, undoing)); // replaced
  EXPECT_EQ(source->stamp(), platform::file_metadata(path)->last_write_time);
  ASSERT_EQ(source->load("RightClick", "ToggleEraser"), undoing);
  EXPECT_EQ(source->load("Undo", "ToggleEraser"), shell::load_shortcuts_at(path, "Undo", "ToggleEraser", false))
      << "other actions are read for themselves";

  std::filesystem::remove(path); // deleted
  EXPECT_EQ(source->stamp(), std::nullopt);
  EXPECT_EQ(source->load("RightClick", "ToggleEraser"), defaults);
}

// The tracker skips a load that would give the last set again; the source says so only while nothing can have
// changed it: no change notice since that load, and the same two actions.
TEST(PencilShortcutSource, KnowsALoadWouldGiveItsLastSetOnlyUntilTheFileOrTheActionsChange) {
  testing::ScratchFolder folder;
  const auto path = folder.path() / "pencil-shortcuts.json";
  auto source = pencil_shortcut_source(path);
  EXPECT_FALSE(source->same_as_last_load("RightClick", "ToggleEraser")) << "nothing loaded yet";
  const auto defaults = shell::default_shortcuts("RightClick", "ToggleEraser");
  ASSERT_EQ(source->load("RightClick", "ToggleEraser"), defaults);
  EXPECT_TRUE(source->same_as_last_load("RightClick", "ToggleEraser")) << "still missing";
  EXPECT_FALSE(source->same_as_last_load("Undo", "ToggleEraser"));
  EXPECT_FALSE(source->same_as_last_load("RightClick", "Undo"));

  auto panning = defaults;
  panning.squeeze = records::Binding{records::BuiltinBinding{config::PencilAction::Pan}};
  ASSERT_TRUE(shell::save_shortcuts_at(path, panning));
  EXPECT_FALSE(source->same_as_last_load("RightClick", "ToggleEraser")) << "created";
  ASSERT_EQ(source->load("RightClick", "ToggleEraser"), panning);
  EXPECT_TRUE(source->same_as_last_load("RightClick", "ToggleEraser"));

  std::filesystem::remove(path);
  EXPECT_FALSE(source->same_as_last_load("RightClick", "ToggleEraser")) << "deleted";

  auto unavailable = pencil_shortcut_source(fail("Tessaline config directory is unavailable"));
  ASSERT_FALSE(unavailable->load("RightClick", "ToggleEraser"));
  EXPECT_FALSE(unavailable->same_as_last_load("RightClick", "ToggleEraser")) << "a failed load is no set";
}

TEST(PencilShortcutSource, WithoutADataFolderItFailsAndHasNoStamp) {
  auto source = pencil_shortcut_source(fail("Tessaline config directory is unavailable"));
  EXPECT_EQ(source->stamp(), std::nullopt);
  const auto loaded = source->load("RightClick", "ToggleEraser");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "Tessaline config directory is unavailable");
}

// The stand-in desktop's window in front, described by the file TESSALINE_FOREGROUND names.
class DesktopInFront : public ::testing::Test {
protected:
  void show(const nlohmann::json& window) { write_file(file_, window.dump()); }

  testing::ScratchFolder folder_;
  std::filesystem::path file_ = folder_.path() / "foreground.json";
  testing::ScopedEnvironment variable_{"TESSALINE_FOREGROUND", file_.string()};
};

TEST_F(DesktopInFront, NamesTheApplicationByItsExecutableAndLeavesOutTheSettingsWindow) {
  auto foreground = desktop_foreground();
  EXPECT_EQ(foreground->foreground_app(), std::nullopt) << "no file: nothing in front";
  EXPECT_EQ(foreground->foreground_window(), std::nullopt);

  show({{"window", 77}, {"pid", 4000000000U}, {"image_path", "C:\\Program Files\\Krita\\bin\\Krita.exe"}});
  EXPECT_EQ(foreground->foreground_app(), (core::ForegroundApp{"Krita.exe", 77}));
  EXPECT_EQ(foreground->foreground_window(), 77U);

  show({{"window", 78}, {"pid", 4000000000U}, {"image_path", "C:\\Tools\\tool.com"}});
  EXPECT_EQ(foreground->foreground_app(), (core::ForegroundApp{"", 78}));

  show({{"window", 79}, {"pid", 4000000000U}, {"class", "Brantmoor.Tessaline.Settings"}});
  EXPECT_EQ(foreground->foreground_app(), std::nullopt);
  EXPECT_EQ(foreground->foreground_window(), 79U) << "still a window in front";

  show({{"window", 80}, {"pid", static_cast<std::uint32_t>(::getpid())}, {"image_path", "C:\\tessaline-app.exe"}});
  EXPECT_EQ(foreground->foreground_app(), std::nullopt) << "the receiver's own window";
}

TEST_F(DesktopInFront, MatcherTurnsAlternateChordsAndStartsOverOnReset) {
  auto matcher = scenario_gesture_matcher();
  const auto set = shell::default_shortcuts("Undo", "ToggleEraser");
  const core::ForegroundApp csp{"CLIPSTUDIOPAINT.EXE", 5};
  const core::GestureAction key_e{Chord{"KeyE", {}}};
  const core::GestureAction key_p{Chord{"KeyP", {}}};
  const auto tap = [&] { return matcher->resolve(core::PencilGesture::double_tap, set, csp); };
  EXPECT_EQ(tap(), key_e);
  EXPECT_EQ(tap(), key_p);
  EXPECT_EQ(tap(), key_e);
  matcher->reset();
  EXPECT_EQ(tap(), key_e);
  EXPECT_EQ(matcher->resolve(core::PencilGesture::squeeze, set, csp), core::GestureAction{config::PencilAction::Undo});
}

TEST_F(DesktopInFront, MatcherReadsABrowsersTitleFromTheApplicationsWindow) {
  auto matcher = scenario_gesture_matcher();
  const auto set = shell::default_shortcuts("Undo", "Redo");
  const core::GestureAction figma{Chord{"KeyP", {ChordModifier::Shift}}};
  show({{"window", 9}, {"pid", 4000000000U}, {"title", "Board - FIGMA"}});
  EXPECT_EQ(matcher->resolve(core::PencilGesture::double_tap, set, {"CHROME.EXE", 9}), figma);

  // The title belongs to window 9; a lookup for another window reads none and no web scenario matches.
  matcher->reset();
  EXPECT_EQ(matcher->resolve(core::PencilGesture::double_tap, set, {"CHROME.EXE", 10}),
            core::GestureAction{config::PencilAction::Redo});
}

// The receiver's own services: every one set, the shortcuts read beside config.toml, the desktop asked what is in
// front.
TEST(ReceiverShortcutServices, TheReceiverReadsTheShortcutsBesideItsConfigurationAndAsksTheDesktop) {
  testing::ScratchFolder home;
  testing::ScopedEnvironment profile{"USERPROFILE", home.path().string()};
  testing::ScopedEnvironment in_front{"TESSALINE_FOREGROUND", (home.path() / "foreground.json").string()};
  write_file(home.path() / "foreground.json", R"({"window": 3, "pid": 4000000000, "image_path": "D:\\krita.exe"})");
  std::filesystem::create_directories(home.path() / ".tessaline");
  auto shortcuts = shell::default_shortcuts("RightClick", "ToggleEraser");
  shortcuts.double_tap = records::Binding{records::BuiltinBinding{config::PencilAction::ZoomIn}};
  ASSERT_TRUE(shell::save_shortcuts_at(home.path() / ".tessaline" / "pencil-shortcuts.json", shortcuts));

  auto services = receiver_coordinator_services();
  ASSERT_TRUE(core::check_coordinator_services(services));
  EXPECT_TRUE(services.shortcut_source->stamp());
  EXPECT_EQ(services.shortcut_source->load("RightClick", "ToggleEraser").value_or(records::Shortcuts{}), shortcuts);
  EXPECT_EQ(services.foreground->foreground_app(), (core::ForegroundApp{"krita.exe", 3}));
}

} // namespace
} // namespace tessaline::startup
