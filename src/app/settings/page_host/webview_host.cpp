#include "app/settings/page_host/webview_host.hpp"

#include <utility>

#include "app/settings/page_host/page_asset_server.hpp"
#include "app/settings/page_host/page_guards.hpp"

namespace tessaline::settings {
namespace {

using platform::WebView;
using platform::WebViewInterface;

// Locks the control down to the one page and wires its handlers, in the runtime's order of calls.
Result<void> configure_webview(WebView& webview, const std::string& origin, const std::string& page_address,
                               PageAssetTable assets, const PageHostEventSender& send) {
  TRY_VOID(webview.put_are_default_context_menus_enabled(false));
  TRY_VOID(webview.put_are_dev_tools_enabled(false));
  TRY_VOID(webview.put_are_host_objects_allowed(false));
  TRY_VOID(webview.put_is_zoom_control_enabled(false));
  TRY_VOID(webview.put_is_status_bar_enabled(false));
  TRY_VOID(webview.put_is_built_in_error_page_enabled(false));
  if (webview.supports(WebViewInterface::settings3))
    TRY_VOID(webview.put_are_browser_accelerator_keys_enabled(false));
  if (webview.supports(WebViewInterface::settings6))
    TRY_VOID(webview.put_is_swipe_navigation_enabled(false));

  const std::string filter = origin + "/*";
  if (webview.supports(WebViewInterface::webview22))
    TRY_VOID(webview.add_web_resource_requested_filter_with_request_source_kinds(
        filter, platform::WebResourceContext::all, platform::web_resource_request_source_kinds_all));
  else
    TRY_VOID(webview.add_web_resource_requested_filter(filter, platform::WebResourceContext::all));

  TRY_VOID(webview.add_web_resource_requested(
      [assets, origin](std::string_view uri) { return serve_page_asset(assets, origin, uri); }));
  TRY_VOID(webview.add_navigation_starting(
      [page_address](std::string_view uri) { return navigation_cancelled(page_address, uri); }));
  TRY_VOID(webview.add_new_window_requested([](std::string_view) { return true; }));
  TRY_VOID(webview.add_web_message_received([page_address, send](std::string_view source, std::string_view json) {
    if (auto event = receive_web_message(page_address, source, json))
      send(std::move(*event));
  }));
  TRY_VOID(webview.add_navigation_completed([send](bool is_success) {
    if (!is_success)
      send(NavigationFailedEvent{});
  }));
  TRY_VOID(webview.add_script_to_execute_on_document_created(windows_page_script()));
  return {};
}

} // namespace

std::string page_address_under(std::string_view origin) { return std::string(origin) + "/index.html"; }

Result<WebViewHost> create_webview(PageHostWindows& windows, PageHostEventSender send, const WebViewSetup& setup) {
  if (!setup.local_app_data)
    return fail("could not locate the Windows local app data directory");
  const std::filesystem::path user_data = *setup.local_app_data / "Tessaline" / "WebView2";
  auto environment = setup.start_environment(user_data);
  if (!environment)
    return fail("Could not start Microsoft Edge WebView2 Runtime: {}", environment.error().message);

  WebViewHost host;
  host.controller = TRY((*environment)->create_controller(windows.host_window()));
  host.webview = &host.controller->web_view();
  host.windows = &windows;
  const std::string origin = (*environment)->page_origin();
  host.page_address = page_address_under(origin);

  auto configured = [&]() -> Result<void> {
    TRY_VOID(apply_webview_theme(host));
    TRY_VOID(fit_webview_bounds(host));
    TRY_VOID(configure_webview(*host.webview, origin, host.page_address, setup.assets, send));
    TRY_VOID(host.controller->put_is_visible(true));
    return host.webview->navigate(host.page_address);
  }();
  if (!configured) {
    host.controller->close();
    return std::unexpected(configured.error());
  }
  return host;
}

Result<void> post_page_event(WebViewHost& host, std::string_view event, const nlohmann::json& data) {
  return host.webview->post_web_message_as_json(page_event_text(event, data));
}

Result<void> apply_webview_theme(WebViewHost& host) {
  const bool dark = host.windows->dark_mode();
  TRY_VOID(host.controller->put_default_background_color(dark ? webview_dark_background : webview_light_background));
  if (!host.webview->supports(WebViewInterface::webview13))
    return {};
  return host.webview->put_preferred_color_scheme(dark ? platform::WebViewColorScheme::dark
                                                       : platform::WebViewColorScheme::light);
}

Result<void> fit_webview_bounds(WebViewHost& host) {
  const platform::WindowRect client = host.windows->main_client_rect();
  if (client.width() > 0 && client.height() > 0) {
    TRY_VOID(host.windows->place_host_window({0, 0, client.width(), client.height()}));
    TRY_VOID(host.controller->put_bounds(client));
  }
  return host.controller->notify_parent_window_position_changed();
}

Result<void> notify_webview_moved(WebViewHost& host) {
  return host.controller->notify_parent_window_position_changed();
}

void focus_webview(WebViewHost& host) { (void)host.controller->move_focus_programmatic(); }

} // namespace tessaline::settings
