#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/bin/settings/ui_event.hpp"
#include "platform/top_level_window.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

inline constexpr std::string_view window_title = "Tessaline";
inline constexpr std::uint32_t window_style = 0x02CF0000;     // overlapped window, clip children, not visible
inline constexpr std::uint32_t host_child_style = 0x56000000; // child, visible, clip siblings and children
inline constexpr std::uint32_t corner_round = 2;
inline constexpr std::int32_t big_icon_size = 256;
inline constexpr platform::Rgb dark_background{26, 26, 30};
inline constexpr platform::Rgb light_background{246, 246, 248};

// The UI thread's dark-mode flag: read at window creation and at every theme or setting change. The page host
// reads it for the page's background and colour scheme.
bool window_dark_mode();
void read_window_dark_mode();

// `length` at 96 dpi on a window of `dpi` (below 97 counts as 96), rounded to the nearest pixel.
std::int32_t scale_for_dpi(std::int32_t length, std::uint32_t dpi);
// The small icon's edge for the window's dpi.
std::int32_t small_icon_size(std::uint32_t dpi);

// Where the window opens: on the monitor under the cursor (the primary one when there is none, or the cursor
// cannot be read, which counts as 0,0), centred in its work area, 780×560 at 96 dpi.
platform::WindowRect settings_window_placement(std::optional<platform::WindowPoint> cursor,
                                               const std::vector<platform::MonitorArea>& monitors);

// The hit-test code for a point in client coordinates: resize edges (not when maximised), the page's maximise
// button, else the client area.
std::int64_t settings_hit_test(platform::WindowPoint point, platform::WindowSize client, std::uint32_t dpi,
                               bool maximized);

std::int64_t settings_wndproc(platform::TopLevelWindow& window, platform::WindowCall& call);

// The main window with its host child, hidden.
Result<std::unique_ptr<platform::TopLevelWindow>> create_settings_window(const Clock& clock = system_clock());

void apply_window_frame(platform::TopLevelWindow& window);
// Restores a minimised window and brings it to the front.
void bring_window_forward(platform::TopLevelWindow& window);
// The host child covers the client rectangle (when it is not empty), which is returned.
platform::WindowRect fit_webview_to_client(platform::TopLevelWindow& window);

// Sizing from the page's resize rim: "n", "s", "e", "w", "nw", "ne", "sw", "se"; anything else, or a maximised
// window, does nothing.
void start_sizing(platform::TopLevelWindow& window, std::string_view direction);
void window_control(platform::TopLevelWindow& window, WindowAction action);

} // namespace tessaline::settings_app
