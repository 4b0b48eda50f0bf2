#include "app/shell/foreground_app.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::shell {
namespace {

struct NameCase {
  std::string description;
  std::string path;
  std::optional<ExecutableName> expected;
};

class ExecutableFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExecutableFileName, Decides) { EXPECT_EQ(executable_file_name(GetParam().path), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Paths, ExecutableFileName,
    ::testing::Values(
        NameCase{"upper case kept", "C:\\Windows\\NOTEPAD.EXE", ExecutableName{"NOTEPAD", "NOTEPAD.EXE"}},
        NameCase{"forward slashes", "C:/Program Files/Krita/bin/krita.exe", ExecutableName{"krita", "krita.exe"}},
        NameCase{"mixed case extension", "Tool.ExE", ExecutableName{"Tool", "Tool.ExE"}},
        NameCase{"last dot decides", "C:\\a.b\\my.app.exe", ExecutableName{"my.app", "my.app.exe"}},
        NameCase{"com file", "C:\\tool.com", std::nullopt}, NameCase{"dot only at the start", "C:\\.exe", std::nullopt},
        NameCase{"no extension", "C:\\krita", std::nullopt},
        NameCase{"longer extension", "C:\\krita.exe2", std::nullopt}, NameCase{"empty", "", std::nullopt}),
    [](const auto& info) { return testing::case_name(info.param.description); });

platform::ForegroundWindow window(std::uint32_t pid, std::string image, std::string class_name = "Qt5QWindowIcon") {
  platform::ForegroundWindow w;
  w.window = 0x1234;
  w.process_id = pid;
  w.image_path = std::move(image);
  w.class_name = std::move(class_name);
  return w;
}

TEST(ForegroundApp, OwnProcessSettingsWindowAndNoProcessDoNotCount) {
  EXPECT_EQ(foreground_app(window(40, "C:\\Krita\\Krita.exe"), 7), (ForegroundApp{"Krita.exe", 0x1234}));
  EXPECT_EQ(foreground_app(window(7, "C:\\Krita\\Krita.exe"), 7), std::nullopt);
  EXPECT_EQ(foreground_app(window(0, "C:\\Krita\\Krita.exe"), 7), std::nullopt);
  EXPECT_EQ(foreground_app(window(40, "C:\\s.exe", std::string(settings_window_class)), 7), std::nullopt);
  EXPECT_EQ(foreground_app(std::nullopt, 7), std::nullopt);
  auto unreadable = window(40, "C:\\tool.com");
  unreadable.class_name.reset();
  EXPECT_EQ(foreground_app(unreadable, 7), (ForegroundApp{"", 0x1234})) << "an unknown name is empty, still counts";
}

TEST(ForegroundApp, RecordingCheckNeedsThePropertyOnTheSettingsWindow) {
  auto settings = window(40, "C:\\s.exe", std::string(settings_window_class));
  EXPECT_FALSE(settings_recording_shortcut(settings));
  settings.properties.push_back(std::string(recording_shortcut_property));
  EXPECT_TRUE(settings_recording_shortcut(settings));
  auto other = window(40, "C:\\k.exe");
  other.properties.push_back(std::string(recording_shortcut_property));
  EXPECT_FALSE(settings_recording_shortcut(other));
  EXPECT_FALSE(settings_recording_shortcut(std::nullopt));
}

TEST(ForegroundApp, ElevatedForegroundIsReportedOncePerProcess) {
  using platform::Elevation;
  ElevationWatch watch;
  auto elevated = window(50, "C:\\admin.exe");
  elevated.elevation = Elevation::Elevated;
  EXPECT_TRUE(check_elevated_foreground(watch, elevated, Elevation::NotElevated));
  EXPECT_EQ(watch.last_pid, 50u);
  auto changed = elevated;
  changed.elevation = Elevation::NotElevated;
  EXPECT_TRUE(check_elevated_foreground(watch, changed, Elevation::NotElevated))
      << "same process: answered from the watch";
  EXPECT_FALSE(check_elevated_foreground(watch, window(51, "C:\\k.exe"), Elevation::NotElevated));
  ElevationWatch fresh;
  EXPECT_FALSE(check_elevated_foreground(fresh, elevated, Elevation::Elevated));
  ElevationWatch unknown;
  EXPECT_FALSE(check_elevated_foreground(unknown, elevated, Elevation::Undetermined));
  EXPECT_FALSE(check_elevated_foreground(unknown, std::nullopt, Elevation::NotElevated));
}

TEST(ForegroundApp, DescribedWindowIsReadFromTheForegroundFile) {
  testing::ScratchFolder folder;
  const auto file = folder.path() / "foreground.json";
  testing::ScopedEnvironment foreground("TESSALINE_FOREGROUND", file.string());
  EXPECT_EQ(platform::foreground_window(), std::nullopt) << "no file: nothing in front";

  testing::write_bytes(file, R"({"window": 77, "pid": 4242, "class": "Qt5QWindowIcon", "title": "Drawing",
    "image_path": "C:\\Program Files\\Krita\\bin\\krita.exe", "elevated": true, "properties": ["a"]})");
  auto described = platform::foreground_window();
  ASSERT_TRUE(described);
  EXPECT_EQ(described->window, 77u);
  EXPECT_EQ(described->process_id, 4242u);
  EXPECT_EQ(described->title, "Drawing");
  EXPECT_EQ(described->elevation, platform::Elevation::Elevated);
  EXPECT_EQ(described->properties, std::vector<std::string>{"a"});
  EXPECT_EQ(foreground_app()->exe, "krita.exe");
  EXPECT_EQ(platform::window_title(77), "Drawing");
  EXPECT_EQ(platform::window_title(76), std::nullopt) << "only the window in front is known";

  testing::write_bytes(file, R"({"window": 78, "pid": 9, "class": "Brantmoor.Tessaline.Settings"})");
  EXPECT_EQ(foreground_app(), std::nullopt);

  testing::write_bytes(file, "{not json");
  EXPECT_EQ(platform::foreground_window(), std::nullopt);
}

} // namespace
} // namespace tessaline::shell
