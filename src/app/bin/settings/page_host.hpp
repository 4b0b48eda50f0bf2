#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tessaline::settings_app {

// The embedded page inside the main window, as the UI loop reaches it. Used on the UI thread only.
class PageHost {
public:
  virtual ~PageHost() = default;
  // Sends one program event to the page: `event` with its `data`.
  virtual Result<void> post_page_event(std::string_view event, const nlohmann::json& data) = 0;
  // Background and colour scheme from the window's current dark-mode flag.
  virtual Result<void> apply_webview_theme() = 0;
  // The host child and the control take the main window's client rectangle; then the control hears of the move.
  virtual Result<void> fit_webview_bounds() = 0;
  // Tells the control that the main window moved.
  virtual Result<void> notify_webview_moved() = 0;
  // Gives the control the keyboard focus.
  virtual void focus() = 0;
};

} // namespace tessaline::settings_app
