#pragma once

#include <functional>

#include "app/settings/page_host/webview_host.hpp"
#include "platform/top_level_window.hpp"

namespace tessaline::settings {

// The settings window of the window facility as the page host needs it. `dark_mode` reads the flag the window
// code keeps for the UI thread.
class TopLevelPageWindows final : public PageHostWindows {
public:
  TopLevelPageWindows(platform::TopLevelWindow& window, std::function<bool()> dark_mode)
      : window_(window), dark_mode_(std::move(dark_mode)) {}

  platform::WindowRect main_client_rect() const override {
    const platform::WindowRect client = window_.client_rect();
    return {client.left, client.top, client.right, client.bottom};
  }
  Result<void> place_host_window(platform::WindowRect bounds) override {
    window_.set_host_child_rect({bounds.left, bounds.top, bounds.right, bounds.bottom});
    return {};
  }
  platform::WebViewParentWindow host_window() const override { return {window_.handle()}; }
  bool dark_mode() const override { return dark_mode_(); }

private:
  platform::TopLevelWindow& window_;
  std::function<bool()> dark_mode_;
};

} // namespace tessaline::settings
