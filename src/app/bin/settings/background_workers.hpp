#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bin/settings/ui_event.hpp"
#include "app/bin/settings/ui_state.hpp"
#include "app/records/pencil_shortcuts.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// The visible top-level applications, de-duplicated and sorted, for the Pencil pane's application picker; nothing
// when they cannot be listed.
using RunningAppsLister = std::function<std::optional<std::vector<records::AppInfo>>()>;

// Lists the applications and answers request `id` with them; a failed listing gives no answer, and a loop that has
// ended drops the answer.
void run_running_apps_worker(const RunningAppsLister& list, const UiEventSender& sender, std::string id);
// The same on a thread of its own that nobody waits for.
void start_running_apps_worker(RunningAppsLister list, UiEventSender sender, std::string id);

// A monitor's rectangle on the desktop, in physical pixels.
struct DisplayBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const DisplayBounds&) const = default;
};

// The desktop picture of one monitor, scaled so that its longer side is at most 512 pixels: 8-bit RGBA rows.
inline constexpr std::uint32_t wallpaper_longest_side = 512;
struct WallpaperPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba; // width * height * 4 bytes
};
using WallpaperLoader = std::function<std::optional<WallpaperPicture>(const DisplayBounds& bounds)>;

// The picture as an RGBA PNG of its own size; nothing when it cannot be encoded (pixels missing, zero size).
std::optional<std::vector<std::uint8_t>> encode_rgba_png(const WallpaperPicture& picture);
// "data:image/png;base64," and the PNG in standard Base64.
std::optional<std::string> wallpaper_data_url(const WallpaperPicture& picture);

// What a wallpaper worker needs besides its request: the loader, and the thread's COM apartment (a failure to enter
// it is no reason to give up).
struct WallpaperWorkerServices {
  WallpaperLoader load;
  std::function<bool()> co_initialize = [] { return true; };
  std::function<void()> co_uninitialize = [] {};
};

// Loads, encodes and hands over one picture for request `generation`. Any failure ends it without an event: the
// page keeps the empty picture it was given when the request started.
void run_wallpaper_worker(const WallpaperWorkerServices& services, const UiEventSender& sender,
                          std::uint64_t generation, DisplayBounds bounds);

// What a wallpaper request looks at and starts: the desktop's displays, and a worker for one display's picture.
struct WallpaperRequestServices {
  std::function<std::vector<injector::DisplayEntry>()> list_displays;
  std::function<void(std::uint64_t generation, DisplayBounds bounds)> start_worker;
};

// On the UI thread after each posted snapshot and each pane change: while the Pencil pane shows, a newly mapped
// display (by its identifier, the snapshot's `settings.display`) clears the page's picture and starts loading its
// own. The same display again asks nothing.
Result<void> request_wallpaper(UiState& state, const WallpaperRequestServices& services);

} // namespace tessaline::settings_app
