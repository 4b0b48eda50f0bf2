#include "app/shell/foreground_app.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/file_replace.hpp"

namespace tessaline::shell {
namespace {

bool is_settings_class(const platform::ForegroundWindow& window) {
  return window.class_name && !window.class_name->empty() && *window.class_name == settings_window_class;
}

bool is_exe_extension(std::string_view extension) {
  if (extension.size() != 3)
    return false;
  return std::ranges::equal(extension, std::string_view{"exe"},
                            [](char c, char e) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == e; });
}

} // namespace

std::optional<ExecutableName> executable_file_name(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  const auto component = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !is_exe_extension(component.substr(dot + 1)))
    return std::nullopt;
  return ExecutableName{std::string(component.substr(0, dot)), std::string(component)};
}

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

bool focus_settings_window(std::uintptr_t pane) {
  return platform::post_to_window_class(std::string(settings_window_class), show_pane_message, pane);
}

} // namespace tessaline::shell
