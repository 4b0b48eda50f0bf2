#include "app/shell/foreground_app.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/file_replace.hpp"

namespace tessaline::shell {
namespace {

bool is_settings_class(const platform::ForegroundWindow& window) {
  return window.class_name && !window.class_name->empty() && *window.class_name == settings_window_class;
}

} // namespace

std::optional<ForegroundApp> foreground_app(const std::optional<platform::ForegroundWindow>& window,
                                            std::uint32_t own_process_id) {
  if (!window || window->process_id == 0 || window->process_id == own_process_id || is_settings_class(*window))
    return std::nullopt;
  ForegroundApp app;
  app.window = window->window;
  if (window->image_path)
    if (auto name = executable_file_name(*window->image_path))
      app.exe = std::move(name->file_name);
  return app;
}

std::optional<ForegroundApp> foreground_app() {
  return foreground_app(platform::foreground_window(), static_cast<std::uint32_t>(platform::current_process_id()));
}

bool settings_recording_shortcut(const std::optional<platform::ForegroundWindow>& window) {
  if (!window || std::ranges::find(window->properties, recording_shortcut_property) == window->properties.end())
    return false;
  return is_settings_class(*window);
}

bool check_elevated_foreground(ElevationWatch& watch, const std::optional<platform::ForegroundWindow>& window,
                               platform::Elevation self) {
  const std::uint32_t pid = window ? window->process_id : 0;
  if (pid == watch.last_pid)
    return watch.last_result;
  watch.last_pid = pid;
  watch.last_result =
      pid != 0 && window->elevation == platform::Elevation::Elevated && self == platform::Elevation::NotElevated;
  if (watch.last_result)
    spdlog::warn("[inject] elevated foreground pid={}, UIPI may block input. Focus a non-elevated drawing window.",
                 pid);
  return watch.last_result;
}

} // namespace tessaline::shell
