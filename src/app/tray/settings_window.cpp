/*
 * Starts, focuses and closes the separate settings program on the tray's behalf. Opening goes
 * through the callbacks in SettingsWindowServices, while closing goes through a named event that
 * is opened and reset once and signalled later. Failures to launch or to use the event are logged
 * and not passed on, so the tray carries on without them.
 */
#include "app/tray/settings_window.hpp"

#include <spdlog/spdlog.h>

#include "app/records/settings_window_link.hpp"
#include "platform/program_launch.hpp"

namespace tessaline::tray {

SettingsWindowServices platform_settings_window() {
  return SettingsWindowServices{
      [] { return records::forward_settings_pane(records::pane_code_connection); },
      []() -> std::optional<std::filesystem::path> {
        auto self = platform::current_executable();
        // Without a parent the folder would be an empty path, and the program name joined to it
        // would be looked up relative to the working directory.
        if (!self || !self->has_parent_path())
          return std::nullopt;
        return self->parent_path();
      },
      [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        return platform::launch_program(program, arguments);
      },
  };
}

void open_settings_window(const SettingsWindowServices& services, std::optional<std::string_view> pane) {
  if (!pane && services.focus_running())
    return;
  const auto folder = services.own_folder();
  if (!folder)
    return;
  const auto program = *folder / settings_program_name;
  std::vector<std::string> arguments;
  if (pane)
    arguments.emplace_back(*pane);
  if (auto launched = services.launch(program, arguments); !launched)
    spdlog::warn("[tray] failed to launch settings ({}): {}", program.string(), launched.error().message);
}

std::unique_ptr<platform::NamedEvent> open_settings_quit_event(const QuitEventOpener& open) {
  auto event = open();
  if (!event) {
    spdlog::warn("[tray] failed to open Settings quit event: {}", event.error().message);
    return nullptr;
  }
  // An event that can't be reset is given up altogether; the null returned then makes
  // signal_settings_quit do nothing.
  if (auto reset = (*event)->reset(); !reset) {
    spdlog::warn("[tray] failed to reset Settings quit event: {}", reset.error().message);
    return nullptr;
  }
  return std::move(*event);
}

void signal_settings_quit(platform::NamedEvent* event) {
  if (event == nullptr)
    return;
  if (auto set = event->set(); !set)
    spdlog::warn("[tray] failed to request Settings shutdown: {}", set.error().message);
}

} // namespace tessaline::tray
