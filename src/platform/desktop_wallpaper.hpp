#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessaline::platform {

struct WallpaperMonitorRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WallpaperMonitorRect&) const = default;
};

// The shell's desktop wallpaper object (IDesktopWallpaper), inside a COM apartment of the calling thread that
// lasts as long as the object. Every question answers nothing when its call failed.
class DesktopWallpaper {
public:
  virtual ~DesktopWallpaper() = default;
  virtual std::optional<std::uint32_t> monitor_count() = 0;
  virtual std::optional<std::string> monitor_id(std::uint32_t index) = 0;
  virtual std::optional<WallpaperMonitorRect> monitor_rect(const std::string& monitor_id) = 0;
  // The picture's path on that monitor, or with no monitor the one common to all of them (a call that fails while
  // the monitors show different pictures); an empty text when the desktop shows no picture.
  virtual std::optional<std::string> wallpaper(const std::optional<std::string>& monitor_id) = 0;
};

// Nothing when the object cannot be created (nor COM entered). On Linux the desktop is the JSON object in the file
// TESSALINE_WALLPAPER names: {"monitors": [{"id": text, "x", "y", "width", "height", "wallpaper": path}],
// "common": path, "system": path}, where null stands for a call that fails and "" for no picture; without the
// file there is no wallpaper object.
std::unique_ptr<DesktopWallpaper> open_desktop_wallpaper();

// The desktop wallpaper setting (SystemParametersInfoW, SPI_GETDESKWALLPAPER): nothing when the call fails, an
// empty text for none. On Linux "system" of the same description.
std::optional<std::string> system_wallpaper_path();

} // namespace tessaline::platform
