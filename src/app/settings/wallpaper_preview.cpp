#include "app/settings/wallpaper_preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/desktop_wallpaper.hpp"
#include "platform/image_decoding.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;

// The largest width whose rows of four bytes a pixel still fit a 32-bit stride.
constexpr std::uint32_t widest_row = 1073741823;

void add_candidate(std::vector<fs::path>& candidates, fs::path path) {
  if (std::ranges::find(candidates, path) == candidates.end())
    candidates.push_back(std::move(path));
}

struct ObjectAnswer {
  std::optional<fs::path> path;
  bool no_wallpaper = false;
};

ObjectAnswer ask_wallpaper_object(const WallpaperRect& rect) {
  auto object = platform::open_desktop_wallpaper();
  if (!object)
    return {};
  struct Monitor {
    std::string id;
    platform::WallpaperMonitorRect rect;
  };
  std::vector<Monitor> monitors;
  const auto count = object->monitor_count().value_or(0);
  for (std::uint32_t index = 0; index < count; ++index) {
    auto id = object->monitor_id(index);
    if (!id)
      continue;
    if (auto monitor_rect = object->monitor_rect(*id))
      monitors.push_back({std::move(*id), *monitor_rect});
  }
  const platform::WallpaperMonitorRect wanted{rect.x, rect.y, rect.width, rect.height};
  std::optional<std::string> chosen;
  if (auto match = std::ranges::find(monitors, wanted, &Monitor::rect); match != monitors.end())
    chosen = match->id;
  else if (monitors.size() == 1)
    chosen = monitors.front().id;
  const auto answer = object->wallpaper(chosen);
  if (!answer)
    return {};
  if (answer->empty())
    return {.path = std::nullopt, .no_wallpaper = true};
  return {.path = fs::path(*answer), .no_wallpaper = false};
}

std::uint32_t scaled(std::uint32_t size, double factor) {
  const auto value = std::round(static_cast<double>(size) * factor);
  return static_cast<std::uint32_t>(std::clamp(value, 1.0, static_cast<double>(wallpaper_preview_edge)));
}

} // namespace

std::vector<fs::path> wallpaper_candidates(const WallpaperRect& rect) {
  std::vector<fs::path> candidates;
  const auto object = ask_wallpaper_object(rect);
  if (object.path)
    candidates.push_back(*object.path);
  const auto system = platform::system_wallpaper_path();
  if (system && !system->empty())
    add_candidate(candidates, fs::path(*system));
  else if (object.no_wallpaper)
    return {}; // a plain colour: an old transcoded copy is not what the desktop shows
  if (const char* app_data = std::getenv("APPDATA"); app_data != nullptr) {
    auto transcoded = fs::path(app_data) / "Microsoft" / "Windows" / "Themes" / "TranscodedWallpaper";
    std::error_code error;
    if (fs::is_regular_file(transcoded, error))
      add_candidate(candidates, std::move(transcoded));
  }
  return candidates;
}

std::pair<std::uint32_t, std::uint32_t> wallpaper_target_size(std::uint32_t width, std::uint32_t height) {
  if (width <= wallpaper_preview_edge && height <= wallpaper_preview_edge)
    return {width, height};
  const double factor = static_cast<double>(wallpaper_preview_edge) / static_cast<double>(std::max(width, height));
  return {scaled(width, factor), scaled(height, factor)};
}

std::optional<WallpaperImage> decode_wallpaper(const fs::path& candidate) {
  auto frame = platform::open_image_frame(candidate);
  if (!frame)
    return std::nullopt;
  const auto width = (*frame)->width(), height = (*frame)->height();
  if (width == 0 || height == 0)
    return std::nullopt;
  const auto [target_width, target_height] = wallpaper_target_size(width, height);
  if (target_width > widest_row)
    return std::nullopt;
  auto pixels = (*frame)->rgba_pixels(target_width, target_height);
  if (!pixels)
    return std::nullopt;
  return WallpaperImage{std::move(*pixels), target_width, target_height};
}

std::optional<WallpaperImage> load_wallpaper_preview(const WallpaperRect& rect) {
  for (const auto& candidate : wallpaper_candidates(rect))
    if (auto image = decode_wallpaper(candidate))
      return image;
  return std::nullopt;
}

} // namespace tessaline::settings
