#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/settings_window.hpp"
#include "app/records/settings_window_link.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;
using platform::MonitorArea;
using platform::WindowCall;
using platform::WindowPoint;
using platform::WindowRect;

MonitorArea monitor(WindowRect rect, std::uint32_t dpi, bool primary) { return {rect, rect, dpi, dpi, primary}; }

// Asks the window host `request` (the window's thread, this one, answers while it waits for a message) and gives
// the answer; messages taken meanwhile go to `taken`.
std::string ask_host(platform::TopLevelWindow& window, std::string request,
                     std::vector<platform::WindowMessage>* taken = nullptr) {
  std::string answer;
  std::thread asker([&] {
    auto reply = platform::ask_window_host(records::settings_window_class, request, std::chrono::seconds(5));
    answer = reply ? *reply : "error: " + reply.error().message;
    (void)window.poster()({platform::wm_app + 77, 0, 0});
  });
  for (;;) {
    auto message = window.get_message();
    if (!message || !*message || (*message)->message == platform::wm_app + 77)
      break;
    if (taken != nullptr)
      taken->push_back(**message);
  }
  asker.join();
  return answer;
}

TEST(SettingsWindowPlacement, CentresTheDpiScaledSizeOnTheMonitorUnderTheCursor) {
  const std::vector<MonitorArea> one{monitor({0, 0, 1920, 1080}, 96, true)};
  EXPECT_EQ(settings_window_placement(WindowPoint{100, 100}, one), (WindowRect{570, 260, 1350, 820}));
  EXPECT_EQ(settings_window_placement(std::nullopt, one), (WindowRect{570, 260, 1350, 820}))
      << "a failed cursor read counts as 0,0";

  const std::vector<MonitorArea> two{monitor({0, 0, 1920, 1080}, 96, true), monitor({1920, 0, 4480, 1440}, 144, false)};
  const auto right = settings_window_placement(WindowPoint{2000, 500}, two);
  EXPECT_EQ(right, (WindowRect{2615, 300, 2615 + 1170, 300 + 840}));
  EXPECT_EQ(settings_window_placement(WindowPoint{-50, 5000}, two), (WindowRect{570, 260, 1350, 820}))
      << "off every monitor: the primary one";

  const auto at120 = settings_window_placement(WindowPoint{}, {monitor({0, 0, 1920, 1080}, 120, true)});
  EXPECT_EQ(at120.width(), 975);
  EXPECT_EQ(at120.height(), 700);
}

TEST(SettingsWindowPlacement, IconAndTrackingSizesFollowTheDpi) {
  EXPECT_EQ(small_icon_size(96), 16);
  EXPECT_EQ(small_icon_size(72), 16);
  EXPECT_EQ(small_icon_size(120), 20);
  EXPECT_EQ(small_icon_size(144), 24);
  EXPECT_EQ(scale_for_dpi(700, 96), 700);
  EXPECT_EQ(scale_for_dpi(490, 60), 490) << "below 97 counts as 96";
  EXPECT_EQ(scale_for_dpi(700, 144), 1050);
  EXPECT_EQ(scale_for_dpi(490, 144), 735);
}

TEST(SettingsWindowHitTest, EdgesCaptionButtonAndClient) {
  struct Case {
    WindowPoint point;
    std::int64_t code;
  };
  const platform::WindowSize client{780, 560};
  for (const auto& [point, code] : std::vector<Case>{{{2, 2}, platform::ht_topleft},
                                                     {{2, 300}, platform::ht_left},
                                                     {{2, 557}, platform::ht_bottomleft},
                                                     {{777, 2}, platform::ht_topright},
                                                     {{775, 300}, platform::ht_right},
                                                     {{777, 558}, platform::ht_bottomright},
                                                     {{774, 300}, platform::ht_client},
                                                     {{400, 3}, platform::ht_top},
                                                     {{400, 556}, platform::ht_bottom},
                                                     {{400, 554}, platform::ht_client},
                                                     {{700, 20}, platform::ht_maxbutton},
                                                     {{688, 20}, platform::ht_maxbutton},
                                                     {{687, 20}, platform::ht_client},
                                                     {{734, 20}, platform::ht_client},
                                                     {{700, 40}, platform::ht_client}}) {
    EXPECT_EQ(settings_hit_test(point, client, 96, false), code) << point.x << "," << point.y;
    // The same points on a window of 1.5 times the size at 144 dpi.
    EXPECT_EQ(settings_hit_test({point.x * 3 / 2, point.y * 3 / 2}, {1170, 840}, 144, false), code)
        << point.x << "," << point.y << " at 144 dpi";
  }
  EXPECT_EQ(settings_hit_test({2, 2}, client, 96, true), platform::ht_client) << "maximised: no edges";
  EXPECT_EQ(settings_hit_test({700, 2}, client, 96, true), platform::ht_maxbutton);
}

// The settings window itself, in a runtime folder of the test's own, on its window host.
class SettingsWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = create_settings_window(clock_);
    ASSERT_TRUE(made) << made.error().message;
    window_ = std::move(*made);
  }
  json dump() { return json::parse(ask_host(*window_, "dump", &posted_)); }
  // What the procedure posted, in order.
  std::vector<platform::WindowMessage> posted() {
    (void)window_->post({platform::wm_app + 78, 0, 0});
    std::vector<platform::WindowMessage> out = std::exchange(posted_, {});
    for (;;) {
      auto message = window_->get_message();
      if (!message || !*message || (*message)->message == platform::wm_app + 78)
        return out;
      out.push_back(**message);
    }
  }
  std::int64_t call(std::uint64_t message, std::uint64_t wparam = 0, std::uint64_t lparam = 0) {
    WindowCall call{{message, wparam, lparam}, {}, {}, {}};
    return settings_wndproc(*window_, call);
  }

  testing::PrivateRuntimeFolder runtime_;
  ManualClock clock_;
  std::unique_ptr<platform::TopLevelWindow> window_;
  std::vector<platform::WindowMessage> posted_;
};

TEST_F(SettingsWindowTest, TheWindowHostShowsItsAttributes) {
  const auto state = dump();
  EXPECT_EQ(state["class"], "Brantmoor.Tessaline.Settings");
  EXPECT_EQ(state["title"], "Tessaline");
  EXPECT_EQ(state["style"], 0x02CF0000);
  EXPECT_EQ(state["class_style"], platform::cs_dblclks);
  EXPECT_EQ(state["visible"], false);
  EXPECT_EQ(state["host_child"]["style"], 0x56000000);
  EXPECT_EQ(state["host_child"]["rect"], json::parse(R"({"left":0,"top":0,"right":780,"bottom":560})"));
  EXPECT_EQ(state["frame"], json::parse(R"({"dark_mode":false,"corner_preference":2,"margins":[0,0,1,0]})"));
  EXPECT_EQ(state["icons"], json::parse(R"({"big":256,"small":16})"));
  EXPECT_EQ(state["pid"], ::getpid());
}

TEST(SettingsWindowTheme, TheDarkFlagFollowsTheHostTheme) {
  testing::PrivateRuntimeFolder runtime;
  ManualClock clock;
  auto window = create_settings_window(clock);
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_EQ(ask_host(**window, "theme dark"), "ok");
  EXPECT_TRUE(window_dark_mode());
  WindowCall paint{{platform::wm_paint, 0, 0}, {0, 0, 10, 10}, {}, {}};
  settings_wndproc(**window, paint);
  auto state = json::parse(ask_host(**window, "dump"));
  EXPECT_EQ(state["dark"], true);
  EXPECT_EQ(state["frame"]["dark_mode"], true);
  EXPECT_EQ(state["paint"], "#1A1A1E");
  EXPECT_EQ(ask_host(**window, "theme light"), "ok");
  EXPECT_FALSE(window_dark_mode());
  EXPECT_EQ(json::parse(ask_host(**window, "dump"))["frame"]["dark_mode"], false);
}

TEST_F(SettingsWindowTest, TheProcedureDefersWindowMessagesToTheLoop) {
  struct Case {
    std::uint64_t message;
    std::uint64_t wparam;
    platform::WindowMessage deferred;
  };
  for (const auto& [message, wparam, deferred] :
       std::vector<Case>{{platform::wm_move, 0, {deferred_message, platform::wm_move, 0}},
                         {platform::wm_size,
                          platform::size_maximized,
                          {deferred_message, platform::wm_size, platform::size_maximized}},
                         {platform::wm_activate, platform::wa_inactive, {deferred_message, platform::wm_activate, 0}},
                         {platform::wm_activate, 0x10001, {deferred_message, platform::wm_activate, 0x10001}},
                         {platform::wm_displaychange, 32, {deferred_message, platform::wm_displaychange, 32}},
                         {platform::wm_exitsizemove, 0, {deferred_message, platform::wm_size, 0}},
                         {platform::wm_settingchange, 5, {deferred_message, platform::wm_settingchange, 0}},
                         {platform::wm_themechanged, 0, {deferred_message, platform::wm_themechanged, 0}}}) {
    EXPECT_EQ(call(message, wparam, 99), 0) << message;
    EXPECT_EQ(posted(), std::vector<platform::WindowMessage>{deferred}) << message;
  }
  EXPECT_EQ(call(platform::wm_erasebkgnd), 1);

  WindowCall dpi{{platform::wm_dpichanged, 144 | (144 << 16), 0}, {10, 20, 1180, 860}, {}, {}};
  EXPECT_EQ(settings_wndproc(*window_, dpi), 0);
  EXPECT_EQ(window_->window_rect(), (WindowRect{10, 20, 1180, 860})) << "moved to the suggested rectangle";
  EXPECT_EQ(posted(), (std::vector<platform::WindowMessage>{{deferred_message, platform::wm_dpichanged, 0}}));
}

TEST_F(SettingsWindowTest, PaintTrackingSizeCalcSizeAndClose) {
  WindowCall paint{{platform::wm_paint, 0, 0}, {0, 0, 780, 560}, {}, {}};
  EXPECT_EQ(settings_wndproc(*window_, paint), 0);
  EXPECT_EQ(dump()["paint"], "#F6F6F8");

  WindowCall limits{{platform::wm_getminmaxinfo, 0, 0}, {}, {}, {}};
  EXPECT_EQ(settings_wndproc(*window_, limits), 0);
  EXPECT_EQ(limits.min_track_size, (platform::WindowSize{700, 490}));
  EXPECT_EQ(ask_host(*window_, "dpi 144", &posted_), "ok");
  EXPECT_EQ(settings_wndproc(*window_, limits), 0);
  EXPECT_EQ(limits.min_track_size, (platform::WindowSize{1050, 735}));
  EXPECT_EQ(window_->window_rect().width(), 1170) << "moved to the rectangle the DPI change suggested";
  (void)posted();

  WindowCall proposed{{platform::wm_nccalcsize, 1, 0}, {5, 5, 100, 100}, {}, {}};
  settings_wndproc(*window_, proposed);
  EXPECT_EQ(proposed.rect, (WindowRect{5, 5, 100, 100})) << "not maximised: no non-client area, nothing changes";
  window_->show(platform::ShowCommand::maximize);
  (void)posted();
  settings_wndproc(*window_, proposed);
  EXPECT_EQ(proposed.rect, window_->work_area());
  EXPECT_EQ(proposed.rect, (WindowRect{0, 0, 1920, 1080}));

  window_->show(platform::ShowCommand::show);
  EXPECT_EQ(call(platform::wm_close), 0);
  EXPECT_FALSE(window_->visible()) << "hidden at once";
  auto next = window_->get_message();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, std::nullopt) << "and the loop's quit follows";
}

TEST_F(SettingsWindowTest, HitTestingTakesDesktopPointsIntoTheClient) {
  ASSERT_TRUE(window_->set_window_rect({100, 50, 880, 610}));
  WindowCall hit{{platform::wm_nchittest, 0, 0}, {}, {}, {102, 52}};
  EXPECT_EQ(settings_wndproc(*window_, hit), platform::ht_topleft);
  hit.point = {800, 70};
  EXPECT_EQ(settings_wndproc(*window_, hit), platform::ht_maxbutton);
}

TEST_F(SettingsWindowTest, SizingFromTheRimAndWindowControls) {
  struct Case {
    std::string direction;
    std::optional<std::int64_t> hit;
  };
  int releases = 0;
  for (const auto& [direction, hit] : std::vector<Case>{{"n", 12},
                                                        {"s", 15},
                                                        {"e", 11},
                                                        {"w", 10},
                                                        {"nw", 13},
                                                        {"ne", 14},
                                                        {"sw", 16},
                                                        {"se", 17},
                                                        {"x", std::nullopt}}) {
    start_sizing(*window_, direction);
    const auto state = dump();
    if (hit) {
      ++releases;
      EXPECT_EQ(state["drag"]["hit"], *hit) << direction;
    } else {
      EXPECT_EQ(state["drag"]["hit"], 17) << "\"x\" does nothing";
    }
    EXPECT_EQ(state["capture_releases"], releases) << direction;
  }
  window_->show(platform::ShowCommand::maximize);
  start_sizing(*window_, "n");
  EXPECT_EQ(dump()["drag"]["hit"], 17) << "nothing while maximised";

  window_control(*window_, WindowAction::toggle_maximize);
  EXPECT_FALSE(dump()["maximized"]);
  window_control(*window_, WindowAction::toggle_maximize);
  EXPECT_TRUE(dump()["maximized"]);
  window_control(*window_, WindowAction::minimize);
  EXPECT_TRUE(dump()["minimized"]);
  window_control(*window_, WindowAction::start_drag);
  auto state = dump();
  EXPECT_EQ(state["drag"]["hit"], platform::ht_caption);
  EXPECT_EQ(state["capture_releases"], releases + 1);
  (void)posted();
  window_control(*window_, WindowAction::close);
  auto close = posted();
  EXPECT_NE(std::ranges::find(close, platform::WindowMessage{platform::wm_close, 0, 0}), close.end());
}

} // namespace
} // namespace tessaline::settings_app
