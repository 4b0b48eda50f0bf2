#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/settings/page_host/page_asset.hpp"
#include "app/settings/page_host/page_host_events.hpp"
#include "platform/webview_runtime.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

// The settings window as the control needs it: the main window's client area is the control's size, and the
// control lives in the main window's host child.
class PageHostWindows {
public:
  virtual ~PageHostWindows() = default;
  virtual platform::WindowRect main_client_rect() const = 0;
  // Moves the host child to `bounds`, without activating it and without changing the Z order.
  virtual Result<void> place_host_window(platform::WindowRect bounds) = 0;
  virtual platform::WebViewParentWindow host_window() const = 0;
  // The dark-mode flag the window code keeps for the UI thread.
  virtual bool dark_mode() const = 0;
};

using WebViewEnvironmentStarter =
    std::function<Result<std::shared_ptr<platform::WebViewEnvironment>>(const std::filesystem::path& user_data)>;

struct WebViewSetup {
  // The local application data folder; nothing when the system names none.
  std::optional<std::filesystem::path> local_app_data;
  WebViewEnvironmentStarter start_environment;
  PageAssetTable assets;
};

// The control kept by the UI thread for the life of the window. The environment is not kept here: the resource
// handler holds it.
struct WebViewHost {
  std::unique_ptr<platform::WebViewController> controller;
  platform::WebView* webview = nullptr;
  PageHostWindows* windows = nullptr;
  std::string page_address;
};

// The page's address under `origin`.
std::string page_address_under(std::string_view origin);

// Creates the control in the host window, locks it down to the page, and navigates to the page. Events reach the
// UI loop through `send`. On a failure after the controller exists, the controller is closed first.
Result<WebViewHost> create_webview(PageHostWindows& windows, PageHostEventSender send, const WebViewSetup& setup);

Result<void> post_page_event(WebViewHost& host, std::string_view event, const nlohmann::json& data);
// The background follows the window's colours and the page's colour scheme follows the window's dark flag.
Result<void> apply_webview_theme(WebViewHost& host);
// The control fills the main window's client area; a client area without width or height keeps the last bounds.
Result<void> fit_webview_bounds(WebViewHost& host);
Result<void> notify_webview_moved(WebViewHost& host);
void focus_webview(WebViewHost& host);

// The background colours the window paints itself.
inline constexpr platform::WebViewColor webview_dark_background{255, 0x1A, 0x1A, 0x1E};
inline constexpr platform::WebViewColor webview_light_background{255, 0xF6, 0xF6, 0xF8};

// The script that adds the Windows-only parts of the page; it runs in every document before the page's own.
std::string_view windows_page_script();

} // namespace tessaline::settings
