#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window_rect.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// The embedded browser control the settings window shows its page in: an environment (one per process, bound to a
// user data folder), a controller placed in a host window, and the web view the controller owns. The calls mirror
// the runtime's own, one to one, so the page host's order of calls is the order the runtime sees.
//
// Handlers are called on a thread of the runtime's choosing (on Windows the UI thread, on Linux the runtime's own
// reader and server threads): they must only read constants and hand events to a thread-safe channel.

// Interfaces a runtime may lack; the page host asks before it uses one.
enum class WebViewInterface {
  settings3, // browser accelerator keys
  settings6, // swipe navigation
  webview13, // the profile with its preferred colour scheme
  webview22, // resource filters with request source kinds
};

enum class WebViewColorScheme { automatic, light, dark };

struct WebViewColor {
  std::uint8_t alpha = 255;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const WebViewColor&) const = default;
};

// Which resources a filter catches; only "all" is used.
enum class WebResourceContext { all };
// Every request source kind (document, shared worker, service worker), all bits set.
inline constexpr std::uint32_t web_resource_request_source_kinds_all = 0xFFFFFFFF;

// A response the resource handler gives for one request. `headers` is the block of header lines joined by CR LF.
struct WebResourceResponse {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
  bool operator==(const WebResourceResponse&) const = default;
};

using WebResourceHandler = std::function<WebResourceResponse(std::string_view uri)>;
// Answers true to cancel the navigation to `uri`.
using NavigationStartingHandler = std::function<bool(std::string_view uri)>;
// Answers true to mark the request handled without a window, so nothing opens.
using NewWindowRequestedHandler = std::function<bool(std::string_view uri)>;
// `source` is the sending document's address as the runtime knows it; `json` is the message as JSON text.
using WebMessageHandler = std::function<void(std::string_view source, std::string_view json)>;
using NavigationCompletedHandler = std::function<void(bool is_success)>;

// The control's web view. Calls fail with the runtime's error.
class WebView {
public:
  virtual ~WebView() = default;

  virtual bool supports(WebViewInterface which) const = 0;

  // Settings.
  virtual Result<void> put_are_default_context_menus_enabled(bool enabled) = 0;
  virtual Result<void> put_are_dev_tools_enabled(bool enabled) = 0;
  virtual Result<void> put_are_host_objects_allowed(bool allowed) = 0;
  virtual Result<void> put_is_zoom_control_enabled(bool enabled) = 0;
  virtual Result<void> put_is_status_bar_enabled(bool enabled) = 0;
  virtual Result<void> put_is_built_in_error_page_enabled(bool enabled) = 0;
  virtual Result<void> put_are_browser_accelerator_keys_enabled(bool enabled) = 0; // settings3
  virtual Result<void> put_is_swipe_navigation_enabled(bool enabled) = 0;          // settings6
  // The profile's scheme for the page's colour-scheme media queries (webview13).
  virtual Result<void> put_preferred_color_scheme(WebViewColorScheme scheme) = 0;

  virtual Result<void> add_web_resource_requested_filter(std::string_view uri_filter, WebResourceContext context) = 0;
  virtual Result<void> add_web_resource_requested_filter_with_request_source_kinds(std::string_view uri_filter,
                                                                                   WebResourceContext context,
                                                                                   std::uint32_t source_kinds) = 0;
  virtual Result<void> add_web_resource_requested(WebResourceHandler handler) = 0;
  virtual Result<void> add_navigation_starting(NavigationStartingHandler handler) = 0;
  virtual Result<void> add_new_window_requested(NewWindowRequestedHandler handler) = 0;
  virtual Result<void> add_web_message_received(WebMessageHandler handler) = 0;
  virtual Result<void> add_navigation_completed(NavigationCompletedHandler handler) = 0;
  // Runs `script` in every document before the document's own scripts; returns once the runtime took it.
  virtual Result<void> add_script_to_execute_on_document_created(std::string_view script) = 0;

  virtual Result<void> navigate(std::string_view uri) = 0;
  // Posts `json` (one JSON value as text) to the page, which receives the value itself as the message's data.
  virtual Result<void> post_web_message_as_json(std::string_view json) = 0;
};

// Where the control lives in the host window.
class WebViewController {
public:
  virtual ~WebViewController() = default;
  virtual WebView& web_view() = 0;
  // The colour shown before and behind the page (controller2).
  virtual Result<void> put_default_background_color(WebViewColor color) = 0;
  virtual Result<void> put_bounds(WindowRect bounds) = 0;
  virtual Result<void> put_is_visible(bool visible) = 0;
  virtual Result<void> move_focus_programmatic() = 0;
  virtual Result<void> notify_parent_window_position_changed() = 0;
  virtual void close() = 0;
};

// The opaque identity of the window a controller is placed in.
struct WebViewParentWindow {
  std::uint64_t handle = 0;
};

class WebViewEnvironment {
public:
  virtual ~WebViewEnvironment() = default;
  // The origin every page address of this runtime begins with, without a closing slash. Compared as exact text.
  virtual std::string page_origin() const = 0;
  // Waits for the controller.
  virtual Result<std::unique_ptr<WebViewController>> create_controller(WebViewParentWindow parent) = 0;
};

// Starts the runtime on `user_data_folder` and waits until it is ready. The error is the runtime's cause alone;
// the caller puts its own words in front.
Result<std::shared_ptr<WebViewEnvironment>> create_webview_environment(const std::filesystem::path& user_data_folder);

} // namespace tessaline::platform
