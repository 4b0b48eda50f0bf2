#include "app/bin/settings/webview_page_host.hpp"

#include "app/settings/page_host/top_level_page_windows.hpp"
#include "app/settings/page_host/webview_host.hpp"
#include "platform/local_app_data.hpp"
#include "platform/webview_runtime.hpp"
#include "support/overloaded.hpp"

namespace tessaline::settings_app {
namespace {

WindowAction loop_action(settings::WindowAction action) {
  switch (action) {
  case settings::WindowAction::minimize:
    return WindowAction::minimize;
  case settings::WindowAction::toggle_maximize:
    return WindowAction::toggle_maximize;
  case settings::WindowAction::close:
    return WindowAction::close;
  case settings::WindowAction::start_drag:
    return WindowAction::start_drag;
  }
  return WindowAction::minimize;
}

UiEvent loop_event(settings::PageHostEvent event) {
  return std::visit(
      Overloaded{
          [](settings::WindowControlEvent& control) -> UiEvent { return WindowControl{loop_action(control.action)}; },
          [](settings::PageMessageEvent& page) -> UiEvent {
            return PageMessage{std::move(page.message.action), std::move(page.message.payload)};
          },
          [](settings::NavigationFailedEvent&) -> UiEvent { return NavigationFailed{}; },
      },
      event);
}

class WebViewPageHost final : public PageHost {
public:
  WebViewPageHost(platform::TopLevelWindow& window, std::function<bool()> dark_mode)
      : windows_(window, std::move(dark_mode)) {}

  Result<void> create(UiEventSender sender, settings::PageAssetTable assets) {
    settings::WebViewSetup setup;
    setup.local_app_data = platform::local_app_data_folder();
    setup.start_environment = platform::create_webview_environment;
    setup.assets = assets;
    host_ = TRY(settings::create_webview(
        windows_, [sender](settings::PageHostEvent event) { post_ui_event(sender, loop_event(std::move(event))); },
        setup));
    return {};
  }

  Result<void> post_page_event(std::string_view event, const nlohmann::json& data) override {
    return settings::post_page_event(host_, event, data);
  }
  Result<void> apply_webview_theme() override { return settings::apply_webview_theme(host_); }
  Result<void> fit_webview_bounds() override { return settings::fit_webview_bounds(host_); }
  Result<void> notify_webview_moved() override { return settings::notify_webview_moved(host_); }
  void focus() override { settings::focus_webview(host_); }

private:
  settings::TopLevelPageWindows windows_;
  settings::WebViewHost host_;
};

} // namespace

Result<std::unique_ptr<PageHost>> create_webview_page_host(platform::TopLevelWindow& window, UiEventSender sender,
                                                           settings::PageAssetTable assets,
                                                           std::function<bool()> dark_mode) {
  auto host = std::make_unique<WebViewPageHost>(window, std::move(dark_mode));
  TRY_VOID(host->create(std::move(sender), assets));
  return std::unique_ptr<PageHost>(std::move(host));
}

} // namespace tessaline::settings_app
