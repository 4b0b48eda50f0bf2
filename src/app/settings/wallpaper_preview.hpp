#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tessaline::settings {

// A display's rectangle in virtual-screen pixels.
struct WallpaperRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A small copy of the wallpaper for the mapping preview: straight RGBA, rows top to bottom without gaps.
struct WallpaperImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;  // 1..512
  std::uint32_t height = 0; // 1..512
  bool operator==(const WallpaperImage&) const = default;
};

inline constexpr std::uint32_t wallpaper_preview_edge = 512;

// The files that may hold the picture the display shows, best first: the wallpaper object's answer for the
// display (or the common one), the desktop's wallpaper setting, the transcoded copy under APPDATA. Empty when the
// desktop shows a plain colour.
std::vector<std::filesystem::path> wallpaper_candidates(const WallpaperRect& rect);

// The preview size for a picture of that size: its own up to 512 on either side, else shrunk to 512 on the longer
// side keeping the aspect ratio, never below 1.
std::pair<std::uint32_t, std::uint32_t> wallpaper_target_size(std::uint32_t width, std::uint32_t height);

// One candidate decoded and shrunk; nothing when it cannot be.
std::optional<WallpaperImage> decode_wallpaper(const std::filesystem::path& candidate);

// The wallpaper the display shows, as a preview; nothing when none can be found or decoded.
std::optional<WallpaperImage> load_wallpaper_preview(const WallpaperRect& rect);

} // namespace tessaline::settings
