// The program's own backend services reach the report, application list and wallpaper the settings library builds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_actions.hpp"
#include "app/bin/settings/background_workers.hpp"
#include "app/bin/settings/native_backend.hpp"
#include "app/config/config.hpp"
#include "platform/child_process.hpp"
#include "platform/process_identity.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Only key, name, position and the primary flag differ between entries made here. Size and
// resolution are fixed at 1920x1080 and 96 dpi, so a display placed at x 1920 sits directly to the
// right of one placed at x 0.
injector::DisplayEntry display(std::string key, std::string name, std::int32_t x, bool primary) {
  injector::DisplayEntry entry;
  entry.key = std::move(key);
  entry.name = std::move(name);
  entry.x = x;
  entry.width = 1920;
  entry.height = 1080;
  entry.dpi_x = 96;
  entry.dpi_y = 96;
  entry.primary = primary;
  return entry;
}

// Matches whole lines only: the line must stand at the start or after a newline, and must itself
// end in a newline. "Receiver: running" is therefore not found in "Receiver: running late", nor as
// a last line that lacks its newline.
bool has_line(const std::string& text, const std::string& line) {
  return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

TEST(NativeBackendServices, CopyHandsOnTheReportOfTheHeldStatusDisplaysAndAppliedConfiguration) {
  testing::PrivateSession session;
  testing::ScopedEnvironment registry("TESSALINE_REGISTRY", (session.root() / "registry").string());
  const auto clipboard = session.root() / "clipboard.txt";
  testing::ScopedEnvironment clipboard_file("TESSALINE_CLIPBOARD", clipboard.string());

  BackendState state;
  state.config_view = config::default_config();
  // Without a target identifier the index is what names the output, so index 1 has to lead to
  // "Side", the second entry, although "Studio Display" is the primary one.
  state.config_view.target_display_id.reset();
  state.config_view.display_index = 1;
  state.saved_config = config::default_config();
  state.displays = {display("mon-a", "Studio Display", 0, true), display("mon-b", "Side", 1920, false)};
  settings::SettingsStatusSnapshot status;
  status.state = "Connected";
  status.transport = "USB";
  status.device_name = "Studio iPad";
  status.device_info = protocol::DeviceInfo{"iPad8,11", 256, "17.5", std::nullopt, std::nullopt};
  state.status = status;

  // These are the program's own services, with nothing replaced. The two environment variables set
  // above keep the registry and the clipboard inside the session's folder.
  auto services = default_native_backend_services().backend;
  auto copied = handle_page_action(state, services, "copy", json::object(), std::nullopt);
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(copied->diagnostics, (json{{"result", "copied"}}));
  const auto report = testing::read_bytes(clipboard);
  for (const auto* line : {"Tessaline Diagnostics", "Receiver: running", "Active transport: USB",
                           "Device model: iPad8,11", "Device OS: 17.5", "Output display: Side", "Active displays: 2"})
    EXPECT_TRUE(has_line(report, line)) << line << " missing from\n" << report;

  // A missing status is no error for the copy: the action still succeeds and the report says so in
  // its receiver line. The same clipboard file is read again, so the new report must have reached
  // it.
  state.status.reset();
  ASSERT_TRUE(handle_page_action(state, services, "copy", json::object(), std::nullopt));
  EXPECT_TRUE(has_line(testing::read_bytes(clipboard), "Receiver: not running"));
}

TEST(NativeBackendServices, TheApplicationListNamesAnotherProcessWithAWindowByItsExecutable) {
  testing::ScratchFolder scratch;
  const auto windows_file = scratch.path() / "windows.json";
  testing::ScopedEnvironment windows_variable("TESSALINE_WINDOWS", windows_file.string());
  // The blank and the extension matter to the result: the list is expected to show "Sketch Pad" as
  // the name and "Sketch Pad.exe" as the executable.
  const auto program = scratch.path() / "Sketch Pad.exe";
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  platform::ChildProcessOptions options;
  // Two minutes of sleep outlast the wait below, so the process is still there when the list is
  // built.
  options.argv = {program.string(), "120"};
  auto child = platform::ChildProcess::start(std::move(options));
  ASSERT_TRUE(child) << child.error().message;
  const auto pid = static_cast<std::uint32_t>(child->id());
  // Until exec has replaced the forked copy of this test, the process still shows the test's own program.
  bool running = false;
  // Polls up to 2000 times with a pause of 1 ms, so a child that never shows its own program fails
  // the test after a few seconds instead of hanging it.
  for (int attempt = 0; attempt < 2000 && !running; ++attempt) {
    if (auto process = platform::open_process(pid))
      if (auto info = platform::read_process_info(*process); info && info->executable.filename() == program.filename())
        running = true;
    if (!running)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(running);
  // The description can be written only now because it needs the child's process id. The temporary
  // stream closes at the end of the statement, so the text is on disk before the list is built.
  std::ofstream(windows_file) << json::array({{{"window", 100}, {"pid", pid}, {"visible", true}, {"owner", 0}}});

  const auto list = default_native_backend_services().list_running_apps;
  ASSERT_TRUE(list);
  const auto apps = list();
  ASSERT_TRUE(apps);
  EXPECT_EQ(*apps, (std::vector<records::AppInfo>{{"Sketch Pad", "Sketch Pad.exe"}}));
}

// Written with the program's own encoder, which the worker tests check against libpng's reader.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  // A failed ASSERT returns from this helper only. The calling test goes on and then fails on the
  // picture it cannot load.
  const auto bytes = encode_rgba_png(WallpaperPicture{width, height, rgba});
  ASSERT_TRUE(bytes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

TEST(NativeBackendServices, TheWallpaperLoaderGivesThePictureOfTheMonitorAtTheBounds) {
  testing::ScratchFolder scratch;
  const auto description = scratch.path() / "wallpaper.json";
  testing::ScopedEnvironment wallpaper_variable("TESSALINE_WALLPAPER", description.string());
  testing::ScopedEnvironment app_data("APPDATA", (scratch.path() / "AppData").string());
  // The two pictures differ in shape as well as content, 2x1 pixels (8 bytes) against 1x3 (12
  // bytes), so loading the wrong one shows up in the size already. The alpha of 128 in the right
  // one would reveal colours changed by blending.
  const std::vector<std::uint8_t> left{200, 0, 0, 255, 0, 0, 0, 255};
  const std::vector<std::uint8_t> right{0, 10, 20, 255, 30, 40, 50, 128, 60, 70, 80, 255};
  write_png(scratch.path() / "left.png", 2, 1, left);
  write_png(scratch.path() / "right.png", 1, 3, right);
  auto monitor = [&](const char* id, int x, const char* file) {
    return json{{"id", id},      {"x", x},         {"y", 0},
                {"width", 1920}, {"height", 1080}, {"wallpaper", (scratch.path() / file).string()}};
  };
  std::ofstream(description) << json{
      {"monitors", json::array({monitor("one", 0, "left.png"), monitor("two", 1920, "right.png")})},
      {"common", nullptr},
      {"system", nullptr}};

  const auto load = default_native_backend_services().load_wallpaper;
  ASSERT_TRUE(load);
  // The bounds equal those of monitor "two", at x 1920, so right.png is expected. Monitor "one"
  // has the same size and differs only in its position.
  const auto picture = load(DisplayBounds{1920, 0, 1920, 1080});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1u);
  EXPECT_EQ(picture->height, 3u);
  EXPECT_EQ(picture->rgba, right);

  // The same loader is called again after its description changed, so it has to read the file at
  // each call and must not hand back the earlier picture.
  std::ofstream(description) << json{{"monitors", json::array()}, {"common", ""}, {"system", ""}};
  EXPECT_FALSE(load(DisplayBounds{1920, 0, 1920, 1080}));
}

} // namespace
} // namespace tessaline::settings_app
