#include "app/bin/settings/settings_window.hpp"

#include <algorithm>
#include <utility>

#include "app/records/settings_window_link.hpp"

namespace tessaline::settings_app {
namespace {

using platform::WindowCall;
using platform::WindowPoint;
using platform::WindowRect;

thread_local bool dark_mode = false;

std::uint64_t pack_point(WindowPoint point) {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(point.y)) << 16) | static_cast<std::uint16_t>(point.x);
}

void defer(platform::TopLevelWindow& window, std::uint64_t message, std::uint64_t wparam) {
  (void)window.post({deferred_message, message, wparam});
}

const platform::MonitorArea* monitor_at(const std::vector<platform::MonitorArea>& monitors, WindowPoint point) {
  for (const auto& monitor : monitors)
    if (point.x >= monitor.rect.left && point.x < monitor.rect.right && point.y >= monitor.rect.top &&
        point.y < monitor.rect.bottom)
      return &monitor;
  for (const auto& monitor : monitors)
    if (monitor.primary)
      return &monitor;
  return monitors.empty() ? nullptr : &monitors.front();
}

} // namespace

bool window_dark_mode() { return dark_mode; }

void read_window_dark_mode() {
  const auto light = platform::apps_use_light_theme();
  dark_mode = light && *light == 0;
}

std::int32_t scale_for_dpi(std::int32_t length, std::uint32_t dpi) {
  const std::int64_t effective = dpi < 97 ? 96 : dpi;
  return static_cast<std::int32_t>((length * effective + 48) / 96);
}

std::int32_t small_icon_size(std::uint32_t dpi) {
  return static_cast<std::int32_t>((16 * std::max<std::int64_t>(dpi, 96) + 48) / 96);
}

WindowRect settings_window_placement(std::optional<WindowPoint> cursor,
                                     const std::vector<platform::MonitorArea>& monitors) {
  const platform::MonitorArea fallback{};
  const auto* monitor = monitor_at(monitors, cursor.value_or(WindowPoint{}));
  const auto& area = monitor != nullptr ? *monitor : fallback;
  const auto width = static_cast<std::int32_t>((780 * static_cast<std::int64_t>(area.dpi_x) + 48) / 96);
  const auto height = static_cast<std::int32_t>((560 * static_cast<std::int64_t>(area.dpi_y) + 48) / 96);
  const auto& work = area.work;
  const auto x = work.left + std::max(0, work.right - width - work.left) / 2;
  const auto y = work.top + std::max(0, work.bottom - work.top - height) / 2;
  return {x, y, x + width, y + height};
}

std::int64_t settings_hit_test(WindowPoint point, platform::WindowSize client, std::uint32_t dpi, bool maximized) {
  const auto b = scale_for_dpi(5, dpi);
  const auto w = client.width;
  const auto h = client.height;
  if (!maximized) {
    const auto row = [&](std::int64_t top, std::int64_t middle, std::int64_t bottom) {
      return point.y < b ? top : point.y < h - b ? middle : bottom;
    };
    if (point.x < b)
      return row(platform::ht_topleft, platform::ht_left, platform::ht_bottomleft);
    if (w - point.x <= b)
      return row(platform::ht_topright, platform::ht_right, platform::ht_bottomright);
    if (point.y < b)
      return platform::ht_top;
    if (point.y >= h - b)
      return platform::ht_bottom;
  }
  const auto from_right = w - point.x;
  if (point.y < scale_for_dpi(40, dpi) && from_right > scale_for_dpi(46, dpi) && from_right <= scale_for_dpi(92, dpi))
    return platform::ht_maxbutton;
  return platform::ht_client;
}

std::int64_t settings_wndproc(platform::TopLevelWindow& window, WindowCall& call) {
  const auto message = call.message.message;
  switch (message) {
  case platform::wm_move:
  case platform::wm_size:
  case platform::wm_activate:
  case platform::wm_displaychange:
    defer(window, message, call.message.wparam);
    return window.default_procedure(call);
  case platform::wm_exitsizemove:
    defer(window, platform::wm_size, 0);
    return window.default_procedure(call);
  case platform::wm_dpichanged:
    (void)window.set_window_rect(call.rect);
    defer(window, platform::wm_dpichanged, 0);
    return 0;
  case platform::wm_settingchange:
  case platform::wm_themechanged:
    read_window_dark_mode();
    apply_window_frame(window);
    defer(window, message, 0);
    return window.default_procedure(call);
  case platform::wm_paint:
    window.fill(call.rect, dark_mode ? dark_background : light_background);
    return 0;
  case platform::wm_erasebkgnd:
    return 1;
  case platform::wm_getminmaxinfo:
    call.min_track_size = {scale_for_dpi(700, window.dpi()), scale_for_dpi(490, window.dpi())};
    return 0;
  case platform::wm_nccalcsize:
    if (window.zoomed())
      call.rect = window.work_area();
    return 0;
  case platform::wm_nchittest: {
    const auto origin = window.window_rect();
    const auto client = window.client_rect();
    return settings_hit_test({call.point.x - origin.left, call.point.y - origin.top}, {client.width(), client.height()},
                             window.dpi(), window.zoomed());
  }
  case platform::wm_close:
    window.show(platform::ShowCommand::hide);
    window.post_quit(0);
    return 0;
  case platform::wm_destroy:
    window.post_quit(0);
    return 0;
  default:
    return window.default_procedure(call);
  }
}

Result<std::unique_ptr<platform::TopLevelWindow>> create_settings_window(const Clock& clock) {
  read_window_dark_mode();
  const std::string window_class(records::settings_window_class);
  if (auto registered = platform::register_window_class({window_class, platform::cs_dblclks, settings_wndproc});
      !registered)
    return fail("register Tessaline Settings window: {}", registered.error().message);
  const auto rect = settings_window_placement(platform::cursor_position(), platform::monitor_areas());
  auto window =
      TRY(platform::create_top_level_window(window_class, {std::string(window_title), window_style, rect}, clock));
  window->set_icons(big_icon_size, small_icon_size(window->dpi()));
  apply_window_frame(*window);
  const auto client = window->client_rect();
  TRY_VOID(window->create_host_child(host_child_style, {0, 0, client.width(), client.height()}));
  return window;
}

void apply_window_frame(platform::TopLevelWindow& window) {
  platform::WindowFrame frame;
  frame.dark_mode = dark_mode;
  frame.corner_preference = corner_round;
  frame.margins[0] = 0; // left
  frame.margins[1] = 0; // right
  frame.margins[2] = 1; // top
  frame.margins[3] = 0; // bottom
  window.set_frame(frame);
  window.invalidate();
}

void bring_window_forward(platform::TopLevelWindow& window) {
  if (window.iconic())
    window.show(platform::ShowCommand::restore);
  (void)window.set_foreground();
}

WindowRect fit_webview_to_client(platform::TopLevelWindow& window) {
  const auto client = window.client_rect();
  if (client.width() > 0 && client.height() > 0)
    window.set_host_child_rect({0, 0, client.width(), client.height()});
  return client;
}

void start_sizing(platform::TopLevelWindow& window, std::string_view direction) {
  if (window.zoomed())
    return;
  static constexpr std::pair<std::string_view, std::int64_t> codes[] = {
      {"n", platform::ht_top},         {"s", platform::ht_bottom},      {"e", platform::ht_right},
      {"w", platform::ht_left},        {"nw", platform::ht_topleft},    {"ne", platform::ht_topright},
      {"sw", platform::ht_bottomleft}, {"se", platform::ht_bottomright}};
  const auto found = std::ranges::find(codes, direction, &std::pair<std::string_view, std::int64_t>::first);
  if (found == std::end(codes))
    return;
  window.release_capture();
  (void)window.send(
      {platform::wm_nclbuttondown, static_cast<std::uint64_t>(found->second), pack_point(window.message_position())});
}

void window_control(platform::TopLevelWindow& window, WindowAction action) {
  switch (action) {
  case WindowAction::minimize:
    window.show(platform::ShowCommand::minimize);
    return;
  case WindowAction::toggle_maximize:
    window.show(window.zoomed() ? platform::ShowCommand::restore : platform::ShowCommand::maximize);
    return;
  case WindowAction::close:
    (void)window.post({platform::wm_close, 0, 0});
    return;
  case WindowAction::start_drag:
    window.release_capture();
    (void)window.send({platform::wm_nclbuttondown, static_cast<std::uint64_t>(platform::ht_caption), 0});
    return;
  }
}

} // namespace tessaline::settings_app
