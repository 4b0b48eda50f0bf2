/*
 * Stands in for the browser control, so code that sets up a web page can be tested without a
 * browser. `start` hands out an environment, which makes controllers, each owning one view; all of
 * them refer back to the same recorder. Their actions go through `record`, which writes the line
 * and then decides whether the call fails, while queries such as `supports` and `page_origin`
 * answer from the fields and leave no line. Because those references are plain, the recorder must
 * outlive everything it handed out.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/webview_runtime.hpp"

namespace tessaline::testing {

// The browser control as a recorder: every call the page host makes is one line of `calls`, in order, and the
// handlers it registers are kept so a test can play the runtime's events. A test takes interfaces away with
// `absent` and makes one call fail with `failing` (the call's name, its line up to the first space).
class RecordingWebViewRuntime {
public:
  std::vector<std::string> calls;
  // Read on each `supports` call, so a change takes effect at once. It alters only that answer: a
  // method called in spite of it is still recorded and can still succeed.
  std::set<platform::WebViewInterface> absent;
  // Empty lets all calls succeed. A name stays in force until the test changes it, so "filter"
  // fails each plain filter call, but not "filter-with-kinds", which is a different name.
  std::string failing;
  std::string origin = "https://tessaline-settings.invalid";
  // The JSON of posts that succeeded, in order; `calls` shows just "post" for them.
  std::vector<std::string> posted;

  // The handlers are filled in when the host registers them, and a second registration replaces
  // the first. A test plays an event by calling the one it needs.
  platform::WebResourceHandler resource;
  platform::NavigationStartingHandler navigation_starting;
  platform::NewWindowRequestedHandler new_window;
  platform::WebMessageHandler web_message;
  platform::NavigationCompletedHandler navigation_completed;

  // What create_webview is given as its environment starter.
  Result<std::shared_ptr<platform::WebViewEnvironment>> start(const std::filesystem::path& user_data) {
    // With `failing` set to "environment" the caller gets the error and no environment.
    TRY_VOID(record("environment " + user_data.string()));
    return std::shared_ptr<platform::WebViewEnvironment>(std::make_shared<Environment>(*this));
  }

  // Adds the line before checking for failure, so a test also finds the failed call in `calls`, as
  // the last line if the host stops there.
  Result<void> record(std::string line) {
    calls.push_back(line);
    // "zoom false" is compared as "zoom". A line without a space, such as "notify-moved", is
    // compared whole, since `find` then gives npos and `substr` takes everything.
    if (!failing.empty() && line.substr(0, line.find(' ')) == failing)
      return fail("{} failed (0x80004005)", failing);
    return {};
  }

private:
  static std::string flag(bool value) { return value ? "true" : "false"; }

  class View final : public platform::WebView {
  public:
    explicit View(RecordingWebViewRuntime& runtime) : runtime_(runtime) {}
    bool supports(platform::WebViewInterface which) const override { return !runtime_.absent.contains(which); }
    Result<void> put_are_default_context_menus_enabled(bool value) override {
      return runtime_.record("context-menus " + flag(value));
    }
    Result<void> put_are_dev_tools_enabled(bool value) override { return runtime_.record("dev-tools " + flag(value)); }
    Result<void> put_are_host_objects_allowed(bool value) override {
      return runtime_.record("host-objects " + flag(value));
    }
    Result<void> put_is_zoom_control_enabled(bool value) override { return runtime_.record("zoom " + flag(value)); }
    Result<void> put_is_status_bar_enabled(bool value) override { return runtime_.record("status-bar " + flag(value)); }
    Result<void> put_is_built_in_error_page_enabled(bool value) override {
      return runtime_.record("error-page " + flag(value));
    }
    Result<void> put_are_browser_accelerator_keys_enabled(bool value) override {
      return runtime_.record("accelerator-keys " + flag(value));
    }
    Result<void> put_is_swipe_navigation_enabled(bool value) override {
      return runtime_.record("swipe " + flag(value));
    }
    Result<void> put_preferred_color_scheme(platform::WebViewColorScheme scheme) override {
      // A scheme that is neither dark nor light is written as "auto".
      return runtime_.record(std::string("scheme ") + (scheme == platform::WebViewColorScheme::dark    ? "dark"
                                                       : scheme == platform::WebViewColorScheme::light ? "light"
                                                                                                       : "auto"));
    }
    Result<void> add_web_resource_requested_filter(std::string_view filter, platform::WebResourceContext) override {
      // "all" is fixed text; the context argument does not reach the line.
      return runtime_.record(fmt::format("filter {} all", filter));
    }
    Result<void> add_web_resource_requested_filter_with_request_source_kinds(std::string_view filter,
                                                                             platform::WebResourceContext,
                                                                             std::uint32_t kinds) override {
      // The kinds are written in hexadecimal with a prefix, so a mask of 3 ends the line with
      // "0x3".
      return runtime_.record(fmt::format("filter-with-kinds {} all {:#x}", filter, kinds));
    }
    Result<void> add_web_resource_requested(platform::WebResourceHandler handler) override {
      // Stored before the call is recorded, here and in the other registrations, so the handler is
      // kept even when `failing` makes the registration return an error.
      runtime_.resource = std::move(handler);
      return runtime_.record("on-resource");
    }
    Result<void> add_navigation_starting(platform::NavigationStartingHandler handler) override {
      runtime_.navigation_starting = std::move(handler);
      return runtime_.record("on-navigation-starting");
    }
    Result<void> add_new_window_requested(platform::NewWindowRequestedHandler handler) override {
      runtime_.new_window = std::move(handler);
      return runtime_.record("on-new-window");
    }
    Result<void> add_web_message_received(platform::WebMessageHandler handler) override {
      runtime_.web_message = std::move(handler);
      return runtime_.record("on-web-message");
    }
    Result<void> add_navigation_completed(platform::NavigationCompletedHandler handler) override {
      runtime_.navigation_completed = std::move(handler);
      return runtime_.record("on-navigation-completed");
    }
    Result<void> add_script_to_execute_on_document_created(std::string_view script) override {
      // Keeps the last script only; its text goes here because the line in `calls` is just
      // "script".
      runtime_.script = std::string(script);
      return runtime_.record("script");
    }
    Result<void> navigate(std::string_view uri) override { return runtime_.record(fmt::format("navigate {}", uri)); }
    Result<void> post_web_message_as_json(std::string_view json) override {
      // Recorded first, unlike the handlers: a post that fails returns here and never reaches
      // `posted`.
      TRY_VOID(runtime_.record("post"));
      runtime_.posted.emplace_back(json);
      return {};
    }

  private:
    RecordingWebViewRuntime& runtime_;
  };

  // Holds its view by value, so the reference from `web_view` is valid only as long as the
  // controller lives.
  class Controller final : public platform::WebViewController {
  public:
    explicit Controller(RecordingWebViewRuntime& runtime) : runtime_(runtime), view_(runtime) {}
    platform::WebView& web_view() override { return view_; }
    Result<void> put_default_background_color(platform::WebViewColor color) override {
      // Alpha comes first, two uppercase hex digits per channel: alpha 255, red 16, green 32, blue
      // 48 gives "background FF102030".
      return runtime_.record(
          fmt::format("background {:02X}{:02X}{:02X}{:02X}", color.alpha, color.red, color.green, color.blue));
    }
    Result<void> put_bounds(platform::WindowRect bounds) override {
      // Writes the four edges, not a width and height: a 300 by 200 area at 10,20 reads "bounds
      // 10,20,310,220".
      return runtime_.record(fmt::format("bounds {},{},{},{}", bounds.left, bounds.top, bounds.right, bounds.bottom));
    }
    Result<void> put_is_visible(bool visible) override { return runtime_.record("visible " + flag(visible)); }
    Result<void> move_focus_programmatic() override { return runtime_.record("focus programmatic"); }
    Result<void> notify_parent_window_position_changed() override { return runtime_.record("notify-moved"); }
    // Returns nothing, so a failure chosen for "close" is dropped and only the line remains.
    void close() override { (void)runtime_.record("close"); }

  private:
    RecordingWebViewRuntime& runtime_;
    View view_;
  };

  class Environment final : public platform::WebViewEnvironment {
  public:
    explicit Environment(RecordingWebViewRuntime& runtime) : runtime_(runtime) {}
    std::string page_origin() const override { return runtime_.origin; }
    Result<std::unique_ptr<platform::WebViewController>>
    create_controller(platform::WebViewParentWindow parent) override {
      // Each successful call makes a new controller with its own view, but all of them write to
      // the same `calls` and share one set of handlers.
      TRY_VOID(runtime_.record(fmt::format("controller {}", parent.handle)));
      return std::unique_ptr<platform::WebViewController>(std::make_unique<Controller>(runtime_));
    }

  private:
    RecordingWebViewRuntime& runtime_;
  };

public:
  // `View` can use this member above its declaration because bodies of nested class methods are
  // compiled as if the enclosing class were complete.
  std::string script; // the document-created script the host added
};

} // namespace tessaline::testing
