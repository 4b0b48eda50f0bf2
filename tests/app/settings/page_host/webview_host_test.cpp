/*
 * Drives the page host against a runtime that writes each call into a list, so the tests can check
 * which calls are made and in what order. The fixture's windows write their moves into the same
 * list, and the events the host passes on are collected apart. A test can make one named call fail
 * or take interfaces away from the runtime, then compare the list or the returned error. Tests of
 * a later step clear the list after creation, so that it holds that step alone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/page_host/webview_host.hpp"
#include "tests/support/recording_webview_runtime.hpp"

namespace tessaline::settings {

PageAssetTable layered_test_assets();

namespace {

using platform::WebViewInterface;
using platform::WindowRect;

// The settings window as the page host sees it; its host child's moves go into the runtime's record, so one list
// shows the order of both.
class RecordingWindows final : public PageHostWindows {
public:
  // Only a reference is kept, so the runtime must outlive this object.
  explicit RecordingWindows(testing::RecordingWebViewRuntime& runtime) : runtime_(runtime) {}
  WindowRect client{0, 0, 780, 560};
  bool dark = false;

  WindowRect main_client_rect() const override { return client; }
  // Going through the runtime's record also lets a test make this move fail by name, as it does
  // for the runtime's own calls.
  Result<void> place_host_window(WindowRect bounds) override {
    return runtime_.record(fmt::format("host {},{},{},{}", bounds.left, bounds.top, bounds.width(), bounds.height()));
  }
  // A made-up handle that shows up again as "controller 42" in the record.
  platform::WebViewParentWindow host_window() const override { return {42}; }
  bool dark_mode() const override { return dark; }

private:
  testing::RecordingWebViewRuntime& runtime_;
};

// The runtime is declared first because members are built in that order and destroyed in reverse,
// and the windows hold a reference to it.
struct PageHostFixture : ::testing::Test {
  testing::RecordingWebViewRuntime runtime;
  RecordingWindows windows{runtime};
  std::vector<PageHostEvent> sent;

  Result<WebViewHost> create() {
    // This setup ends with the call, while the runtime goes on calling the handlers in later
    // steps, so a handler may not refer to it.
    WebViewSetup setup;
    setup.local_app_data = "/home/u/AppData/Local";
    setup.start_environment = [this](const std::filesystem::path& folder) { return runtime.start(folder); };
    setup.assets = layered_test_assets();
    return create_webview(
        windows, [this](PageHostEvent event) { sent.push_back(std::move(event)); }, setup);
  }
};

// Navigation comes last, so that the resource filter, the guards, the message handler and the page
// script are in place when the first page loads. The user data folder is the local app data folder
// with Tessaline/WebView2 added.
const std::vector<std::string> full_creation{
    "environment /home/u/AppData/Local/Tessaline/WebView2",
    "controller 42",
    "background FFF6F6F8",
    "scheme light",
    "host 0,0,780,560",
    "bounds 0,0,780,560",
    "notify-moved",
    "context-menus false",
    "dev-tools false",
    "host-objects false",
    "zoom false",
    "status-bar false",
    "error-page false",
    "accelerator-keys false",
    "swipe false",
    "filter-with-kinds https://tessaline-settings.invalid/* all 0xffffffff",
    "on-resource",
    "on-navigation-starting",
    "on-new-window",
    "on-web-message",
    "on-navigation-completed",
    "script",
    "visible true",
    "navigate https://tessaline-settings.invalid/index.html",
};

TEST_F(PageHostFixture, CreatesTheControlInTheRuntimesOrder) {
  auto host = create();
  ASSERT_TRUE(host) << host.error().message;
  EXPECT_EQ(runtime.calls, full_creation);
  EXPECT_EQ(host->page_address, "https://tessaline-settings.invalid/index.html");
  EXPECT_EQ(runtime.script, windows_page_script());
}

// An absent interface does not fail the creation. Accelerator keys, swipe and colour scheme are
// left out, and the filter with source kinds gives way to the plain one.
TEST_F(PageHostFixture, SkipsWhatAnOlderRuntimeLacks) {
  runtime.absent = {WebViewInterface::settings3, WebViewInterface::settings6, WebViewInterface::webview13,
                    WebViewInterface::webview22};
  // With no colour scheme to set, the background is the one call left that shows the dark theme.
  windows.dark = true;
  ASSERT_TRUE(create());
  // Starting from the full list also checks that the remaining calls keep their order.
  std::vector<std::string> expected = full_creation;
  std::erase(expected, "accelerator-keys false");
  std::erase(expected, "swipe false");
  std::erase(expected, "scheme light");
  std::replace(expected.begin(), expected.end(), std::string("background FFF6F6F8"),
               std::string("background FF1A1A1E"));
  std::replace(expected.begin(), expected.end(),
               std::string("filter-with-kinds https://tessaline-settings.invalid/* all 0xffffffff"),
               std::string("filter https://tessaline-settings.invalid/* all"));
  EXPECT_EQ(runtime.calls, expected);
}

// A call is recorded even when it fails, so the list must end with the failed call and then
// "close", with nothing tried in between.
TEST_F(PageHostFixture, AFailureAfterTheControllerClosesItAndReturnsThatError) {
  for (const char* call : {"background", "scheme", "host", "bounds", "notify-moved", "context-menus", "swipe",
                           "filter-with-kinds", "on-web-message", "script", "visible", "navigate"}) {
    runtime.calls.clear();
    runtime.failing = call;
    auto host = create();
    ASSERT_FALSE(host) << call;
    EXPECT_EQ(host.error().message, fmt::format("{} failed (0x80004005)", call));
    // Guards the index below, as subtracting 2 from a shorter list's size would wrap around.
    ASSERT_GE(runtime.calls.size(), 2u);
    EXPECT_EQ(runtime.calls.back(), "close") << call;
    // The record includes arguments, as in "bounds 0,0,780,560", so only as many characters as the
    // name has are compared.
    EXPECT_EQ(runtime.calls[runtime.calls.size() - 2].substr(0, std::string_view(call).size()), call);
  }
}

// Only the environment's error gets a sentence naming the WebView2 Runtime in front; the
// controller's is returned as it came.
TEST_F(PageHostFixture, StartFailuresSayWhatTheUserMustKnow) {
  runtime.failing = "environment";
  auto host = create();
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error().message, "Could not start Microsoft Edge WebView2 Runtime: environment failed (0x80004005)");

  runtime.calls.clear();
  runtime.failing = "controller";
  host = create();
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error().message, "controller failed (0x80004005)");
  EXPECT_EQ(runtime.calls.back(), "controller 42"); // nothing to close yet

  runtime.calls.clear();
  // The local app data folder is left unset. The runtime is still told to fail at the controller,
  // so both the message and the empty list show that creation stops before the first runtime call.
  WebViewSetup setup;
  setup.start_environment = [this](const std::filesystem::path& folder) { return runtime.start(folder); };
  host = create_webview(
      windows, [](PageHostEvent) {}, setup);
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error().message, "could not locate the Windows local app data directory");
  EXPECT_TRUE(runtime.calls.empty());
}

TEST_F(PageHostFixture, TheHandlersServeGuardAndPassMessagesOn) {
  // The returned host is dropped at once, so the handlers called below have to work without it.
  ASSERT_TRUE(create());
  const auto page = runtime.resource("https://tessaline-settings.invalid/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(runtime.resource("https://tessaline-settings.invalid/App.js").status, 404);

  EXPECT_FALSE(runtime.navigation_starting("https://tessaline-settings.invalid/index.html"));
  EXPECT_TRUE(runtime.navigation_starting("https://tessaline-settings.invalid/app.js"));
  EXPECT_TRUE(runtime.navigation_starting("https://example.com/"));
  // New windows are refused for every address tried, even the page's own, which the navigation
  // guard lets through.
  EXPECT_TRUE(runtime.new_window("https://tessaline-settings.invalid/index.html"));
  EXPECT_TRUE(runtime.new_window("about:blank"));

  runtime.web_message("https://tessaline-settings.invalid/index.html", R"({"type":"windowControl","action":"close"})");
  runtime.web_message("https://elsewhere.invalid/index.html", R"({"type":"windowControl","action":"close"})");
  runtime.web_message("https://tessaline-settings.invalid/index.html",
                      R"({"version":1,"action":"pane","payload":{"id":"touch"}})");
  runtime.navigation_completed(true);
  runtime.navigation_completed(false);
  // Five calls give three events: the message from another origin is dropped, and a navigation
  // that succeeded reports nothing.
  const std::vector<PageHostEvent> expected{
      WindowControlEvent{WindowAction::close},
      PageMessageEvent{Message{1, "pane", {{"id", "touch"}}}},
      NavigationFailedEvent{},
  };
  EXPECT_EQ(sent, expected);
  // The handlers answer nothing to the page.
  EXPECT_TRUE(runtime.posted.empty());
}

TEST_F(PageHostFixture, PostsEventsAndReturnsTheRuntimesError) {
  auto host = create();
  ASSERT_TRUE(host);
  ASSERT_TRUE(post_page_event(*host, "navigatePane", {{"pane", "touch"}}));
  EXPECT_EQ(runtime.posted,
            std::vector<std::string>{R"({"version":1,"event":"navigatePane","data":{"pane":"touch"}})"});
  // Set only now, since creation and the first post have to succeed.
  runtime.failing = "post";
  auto posted = post_page_event(*host, "stateSnapshot", nlohmann::json::object());
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().message, "post failed (0x80004005)");
}

// The dark flag is read anew at each call, so changing it on the windows is enough before applying
// the theme again. Each time the background is set first, then the scheme, and a failing
// background is reported to the caller.
TEST_F(PageHostFixture, ThemeFollowsTheWindowsDarkFlag) {
  auto host = create();
  ASSERT_TRUE(host);
  runtime.calls.clear();
  windows.dark = true;
  ASSERT_TRUE(apply_webview_theme(*host));
  windows.dark = false;
  ASSERT_TRUE(apply_webview_theme(*host));
  EXPECT_EQ(runtime.calls,
            (std::vector<std::string>{"background FF1A1A1E", "scheme dark", "background FFF6F6F8", "scheme light"}));
  runtime.failing = "background";
  EXPECT_FALSE(apply_webview_theme(*host));
}

// A client area with zero width or height moves nothing and is still a success, but the control is
// told of a move all the same. The 900 by 600 area gives host, bounds and one notice, the two
// empty ones a notice each, and the direct call the fourth.
TEST_F(PageHostFixture, BoundsFollowTheClientAreaAndAnEmptyOneKeepsThem) {
  auto host = create();
  ASSERT_TRUE(host);
  runtime.calls.clear();
  windows.client = {0, 0, 900, 600};
  ASSERT_TRUE(fit_webview_bounds(*host));
  windows.client = {0, 0, 0, 600};
  ASSERT_TRUE(fit_webview_bounds(*host));
  windows.client = {0, 0, 900, 0};
  ASSERT_TRUE(fit_webview_bounds(*host));
  ASSERT_TRUE(notify_webview_moved(*host));
  focus_webview(*host);
  EXPECT_EQ(runtime.calls,
            (std::vector<std::string>{"host 0,0,900,600", "bounds 0,0,900,600", "notify-moved", "notify-moved",
                                      "notify-moved", "notify-moved", "focus programmatic"}));
}

TEST(WindowsPageScript, EndsItsLinesWithCarriageReturnAndLineFeed) {
  const std::string_view script = windows_page_script();
  ASSERT_FALSE(script.empty());
  std::size_t line_feeds = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '\n')
      continue;
    ++line_feeds;
    // The index is tested first, so a line feed at the very start fails the check without reading
    // before the text.
    EXPECT_TRUE(i > 0 && script[i - 1] == '\r') << "line feed at " << i << " without carriage return";
  }
  // Without this a script on a single line would pass, as the loop would have nothing to check.
  EXPECT_GT(line_feeds, 10u);
}

} // namespace
} // namespace tessaline::settings
