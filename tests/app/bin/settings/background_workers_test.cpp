#include "app/bin/settings/background_workers.hpp"

#include <png.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/base64.hpp"
#include "tests/app/bin/settings/loop_doubles.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;
using testing::LoopRecord;
using testing::RecordingPageHost;

std::pair<UiEventSender, channels::Receiver<UiEvent>> quiet_channel() {
  return make_ui_event_channel([](const platform::WindowMessage&) { return true; });
}

TEST(RunningAppsWorkerTest, AnswersTheRequestWithTheListedApplications) {
  auto [sender, events] = quiet_channel();
  const std::vector<records::AppInfo> apps = {{"Krita", "krita.exe"}, {"Notepad", "notepad.exe"}};
  start_running_apps_worker([apps] { return std::optional(apps); }, sender, "7");
  auto drained = [&] {
    asio::io_context io;
    std::optional<UiEvent> event;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { event = co_await events.recv(); }, asio::detached);
    io.run();
    return event;
  }();
  ASSERT_TRUE(drained);
  auto* running = std::get_if<RunningApps>(&*drained);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->id, "7");
  EXPECT_EQ(running->apps, apps);
}

// The pixels a PNG holds, decoded by libpng.
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
std::optional<Decoded> decode_png(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Decoded decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr))
    return std::nullopt;
  return decoded;
}

WallpaperPicture gradient(std::uint32_t width, std::uint32_t height) {
  WallpaperPicture picture{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                               static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(200)});
  return picture;
}

TEST(WallpaperWorkerTest, ThePictureArrivesAsAPngDataUrlOfTheLoadersSizeAndPixels) {
  auto [sender, events] = quiet_channel();
  const auto picture = gradient(512, 288);
  std::vector<DisplayBounds> asked;
  int apartments = 0;
  WallpaperWorkerServices services;
  services.load = [&](const DisplayBounds& bounds) -> std::optional<WallpaperPicture> {
    asked.push_back(bounds);
    return picture;
  };
  services.co_initialize = [&] { return ++apartments, true; };
  services.co_uninitialize = [&] { --apartments; };
  run_wallpaper_worker(services, sender, 4, DisplayBounds{1920, 0, 2560, 1440});

  EXPECT_EQ(asked, (std::vector<DisplayBounds>{DisplayBounds{1920, 0, 2560, 1440}}));
  EXPECT_EQ(apartments, 0);
  auto event = events.try_recv();
  ASSERT_TRUE(event);
  auto* ready = std::get_if<WallpaperReady>(&*event);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->generation, 4u);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(ready->data_url.starts_with(prefix));
  auto png = base64_decode(std::string_view(ready->data_url).substr(prefix.size()));
  ASSERT_TRUE(png) << png.error().message;
  auto decoded = decode_png(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 512u);
  EXPECT_EQ(decoded->height, 288u);
  EXPECT_EQ(decoded->rgba, picture.rgba);
}

TEST(WallpaperWorkerTest, NoPictureOrABrokenOneSendsNothing) {
  struct Case {
    const char* name;
    std::optional<WallpaperPicture> picture;
    bool apartment;
  };
  const std::vector<Case> cases = {
      {"no picture", std::nullopt, true},
      {"pixels missing", WallpaperPicture{4, 4, std::vector<std::uint8_t>(10)}, true},
      {"zero size", WallpaperPicture{0, 0, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, events] = quiet_channel();
    int uninitialized = 0;
    WallpaperWorkerServices services;
    services.load = [&](const DisplayBounds&) { return c.picture; };
    services.co_initialize = [&] { return c.apartment; };
    services.co_uninitialize = [&] { ++uninitialized; };
    run_wallpaper_worker(services, sender, 1, DisplayBounds{0, 0, 800, 600});
    EXPECT_FALSE(events.try_recv());
    EXPECT_EQ(uninitialized, c.apartment ? 1 : 0);
  }
}

// The UI state of a window on `pane` whose last snapshot maps `display`.
struct WallpaperScene {
  std::shared_ptr<LoopRecord> record = std::make_shared<LoopRecord>();
  std::pair<UiEventSender, channels::Receiver<UiEvent>> channel = quiet_channel();
  UiState state{.backend = nullptr,
                .sender = channel.first,
                .last_snapshot = nullptr,
                .webview = std::make_unique<RecordingPageHost>(record),
                .last_wallpaper_display = std::nullopt,
                .show_error_box = {}};
  std::vector<std::pair<std::uint64_t, DisplayBounds>> started;
  WallpaperRequestServices services;

  WallpaperScene() {
    state.current_pane = pane_pencil;
    services.list_displays = [] {
      std::vector<injector::DisplayEntry> displays(2);
      displays[0].key = "\\\\?\\DISPLAY#AAA#1";
      displays[0].name = "Studio (primary)";
      displays[0].width = 2560;
      displays[0].height = 1440;
      displays[1].key = "\\\\?\\DISPLAY#BBB#2";
      displays[1].name = "\\\\?\\DISPLAY#AAA#1"; // a name that looks like the other's identifier
      displays[1].x = 2560;
      displays[1].width = 1920;
      displays[1].height = 1080;
      return displays;
    };
    services.start_worker = [this](std::uint64_t generation, DisplayBounds bounds) {
      started.emplace_back(generation, bounds);
    };
  }
  void show(std::optional<std::string> display) {
    json settings = json::object();
    if (display)
      settings["display"] = *display;
    state.last_snapshot = json{{"settings", settings}};
  }
  std::vector<json> posted() {
    std::vector<json> urls;
    for (const auto& [event, data] : record->events)
      if (event == "wallpaper")
        urls.push_back(data);
    return urls;
  }
};

TEST(WallpaperRequestTest, EachNewDisplayClearsThePictureAndLoadsItsOwnByIdentifier) {
  WallpaperScene scene;
  scene.show("\\\\?\\DISPLAY#AAA#1");
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services)); // the same display again
  scene.show("\\\\?\\DISPLAY#BBB#2");
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));

  EXPECT_EQ(scene.posted(), (std::vector<json>{{{"url", ""}}, {{"url", ""}}}));
  ASSERT_EQ(scene.started.size(), 2u);
  EXPECT_EQ(scene.started[0], std::make_pair(std::uint64_t{1}, DisplayBounds{0, 0, 2560, 1440}));
  EXPECT_EQ(scene.started[1], std::make_pair(std::uint64_t{2}, DisplayBounds{2560, 0, 1920, 1080}));
  EXPECT_EQ(scene.state.wallpaper_generation, 2u);
}

TEST(WallpaperRequestTest, OtherPanesUnknownDisplaysAndNoDisplayStartNoWorker) {
  struct Case {
    const char* name;
    int pane;
    std::optional<std::string> display;
    std::size_t cleared;
  };
  const std::vector<Case> cases = {
      {"another pane", pane_connection, "\\\\?\\DISPLAY#AAA#1", 0},
      {"touch pane", pane_touch, "\\\\?\\DISPLAY#AAA#1", 0},
      {"a display by its name", pane_pencil, "Studio (primary)", 1},
      {"a display no longer there", pane_pencil, "\\\\?\\DISPLAY#CCC#3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WallpaperScene scene;
    scene.state.current_pane = c.pane;
    scene.show(c.display);
    ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
    EXPECT_EQ(scene.posted().size(), c.cleared);
    EXPECT_TRUE(scene.started.empty());
  }

  // None after a display: the old picture goes, and none after none asks nothing.
  WallpaperScene scene;
  scene.show("\\\\?\\DISPLAY#AAA#1");
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  scene.show(std::nullopt);
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  EXPECT_EQ(scene.posted().size(), 2u);
  EXPECT_EQ(scene.started.size(), 1u);
  EXPECT_EQ(scene.state.wallpaper_generation, 2u);
}

TEST(WallpaperRequestTest, LeavingThePencilPaneStopsRequestsAndComingBackAsksNothingNew) {
  WallpaperScene scene;
  scene.show("\\\\?\\DISPLAY#AAA#1");
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  scene.state.current_pane = pane_general;
  scene.show("\\\\?\\DISPLAY#BBB#2");
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  scene.show("\\\\?\\DISPLAY#AAA#1");
  scene.state.current_pane = pane_pencil;
  ASSERT_TRUE(request_wallpaper(scene.state, scene.services));
  EXPECT_EQ(scene.posted().size(), 1u);
  EXPECT_EQ(scene.started.size(), 1u);
}

} // namespace
} // namespace tessaline::settings_app
