#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/bin/settings/page_host.hpp"
#include "app/bin/settings/ui_event.hpp"
#include "platform/top_level_window.hpp"

namespace tessaline::settings_app {

class SettingsBackend;

// Pane indexes, what the window shows.
inline constexpr int pane_connection = 0;
inline constexpr int pane_pencil = 1;
inline constexpr int pane_touch = 2;
inline constexpr int pane_general = 3;

// Everything the UI thread keeps; only that thread touches it, so it has no lock.
struct UiState {
  std::unique_ptr<SettingsBackend> backend;
  UiEventSender sender;
  nlohmann::json last_snapshot; // null: none posted since the last `ready`
  std::unique_ptr<PageHost> webview;
  platform::TopLevelWindow* main_window = nullptr;
  int current_pane = pane_connection;
  std::uint64_t wallpaper_generation = 0;
  std::optional<std::string> last_wallpaper_display;
  bool ready = false;
  bool painted = false;
  bool pending_update_check = false;
  bool pencil_dialog_open = false;
  // The error box of a failed page action (owner: the main window) and of a status message.
  std::function<void(std::optional<std::uint64_t> owner, std::string_view text)> show_error_box;
};

} // namespace tessaline::settings_app
