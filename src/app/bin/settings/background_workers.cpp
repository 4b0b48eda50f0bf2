#include "app/bin/settings/background_workers.hpp"

#include <png.h>

#include <thread>
#include <utility>

#include "support/base64.hpp"

namespace tessaline::settings_app {

void run_running_apps_worker(const RunningAppsLister& list, const UiEventSender& sender, std::string id) {
  if (auto apps = list())
    post_ui_event(sender, RunningApps{std::move(id), std::move(*apps)});
}

void start_running_apps_worker(RunningAppsLister list, UiEventSender sender, std::string id) {
  std::thread([list = std::move(list), sender = std::move(sender), id = std::move(id)]() mutable {
    run_running_apps_worker(list, sender, std::move(id));
  }).detach();
}

std::optional<std::vector<std::uint8_t>> encode_rgba_png(const WallpaperPicture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgba.size() != std::size_t{picture.width} * picture.height * 4)
    return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t length = 0;
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, picture.rgba.data(), 0, nullptr))
    return std::nullopt;
  std::vector<std::uint8_t> png(length);
  if (!png_image_write_to_memory(&image, png.data(), &length, 0, picture.rgba.data(), 0, nullptr))
    return std::nullopt;
  png.resize(length);
  return png;
}

std::optional<std::string> wallpaper_data_url(const WallpaperPicture& picture) {
  auto png = encode_rgba_png(picture);
  if (!png)
    return std::nullopt;
  return "data:image/png;base64," + base64_encode(*png);
}

void run_wallpaper_worker(const WallpaperWorkerServices& services, const UiEventSender& sender,
                          std::uint64_t generation, DisplayBounds bounds) {
  const bool apartment = services.co_initialize();
  if (auto picture = services.load(bounds)) {
    if (auto url = wallpaper_data_url(*picture))
      post_ui_event(sender, WallpaperReady{generation, std::move(*url)});
  }
  if (apartment)
    services.co_uninitialize();
}

namespace {

std::optional<std::string> snapshot_display(const nlohmann::json& snapshot) {
  if (!snapshot.is_object())
    return std::nullopt;
  auto settings = snapshot.find("settings");
  if (settings == snapshot.end() || !settings->is_object())
    return std::nullopt;
  auto display = settings->find("display");
  if (display == settings->end() || !display->is_string())
    return std::nullopt;
  return display->get<std::string>();
}

} // namespace

Result<void> request_wallpaper(UiState& state, const WallpaperRequestServices& services) {
  auto display = snapshot_display(state.last_snapshot);
  if (state.current_pane != pane_pencil || display == state.last_wallpaper_display)
    return {};
  state.last_wallpaper_display = display;
  const std::uint64_t generation = ++state.wallpaper_generation;
  if (state.webview) {
    if (auto posted = state.webview->post_page_event("wallpaper", nlohmann::json{{"url", ""}}); !posted)
      return posted;
  }
  if (!display)
    return {};
  for (const auto& entry : services.list_displays()) {
    if (entry.key == *display) {
      services.start_worker(generation, DisplayBounds{entry.x, entry.y, entry.width, entry.height});
      break;
    }
  }
  return {};
}

} // namespace tessaline::settings_app
