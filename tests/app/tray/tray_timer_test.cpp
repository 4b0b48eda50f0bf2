#include <gtest/gtest.h>

#include "app/tray/tray_loop.hpp"
#include "platform/named_event.hpp"
#include "support/clock.hpp"
#include "tests/support/scratch_environment.hpp"

// The tray's own timer: with nothing else happening, the menu follows the status record once a second.
namespace tessaline::tray {
namespace {

using namespace std::chrono_literals;

// A tray host whose waits pass on a manual clock (the platform's host keeps the same deadline on the steady clock):
// nothing but the time limit ends a wait, which returns idle once the whole limit has passed. Each view shown is noted
// with the time it was shown; the test changes the record between two milliseconds of a wait. After `waits` waits the
// loop is asked to quit.
class VirtualTimeHost final : public platform::TrayHost {
public:
  struct Shown {
    std::chrono::milliseconds at;
    platform::TrayView view;
  };

  VirtualTimeHost(ManualClock& clock, int waits) : clock_(clock), start_(clock.steady_now()), waits_(waits) {}

  void show(platform::TrayView view) override {
    shown.push_back({elapsed(), view});
    view_ = std::move(view);
  }
  const platform::TrayView& view() const override { return view_; }
  Result<void> set_icon(platform::TrayIconImage) override { return {}; }
  Result<platform::TrayEvent> wait(std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    if (static_cast<int>(limits.size()) > waits_)
      return platform::TrayQuitRequest{};
    for (auto passed = 0ms; passed < limit; passed += 1ms) {
      if (during_wait)
        during_wait(elapsed());
      clock_.advance(1ms);
    }
    return platform::TrayIdle{};
  }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady_now() - start_);
  }

  std::vector<Shown> shown;
  std::vector<std::chrono::milliseconds> limits;
  std::function<void(std::chrono::milliseconds)> during_wait; // called at every millisecond of a wait

private:
  ManualClock& clock_;
  std::chrono::steady_clock::time_point start_;
  int waits_;
  platform::TrayView view_;
};

TEST(TrayTimer, TheMenuFollowsTheRecordOnTheDefaultOneSecondTimer) {
  testing::PrivateSession session;
  ManualClock clock;
  VirtualTimeHost host(clock, 2);
  auto status = std::make_shared<records::SharedStatus>();
  auto [commands, receiver] = core::make_command_channel();
  auto [power, power_receiver] = channels::watch(core::PowerSessionState{});
  TrayServices services; // the default timer
  services.clock = &clock;
  services.language = records::UiLanguage::English;
  services.open_quit_event = [] { return platform::open_named_event(settings_quit_event_name); };
  services.elevated_foreground = [] { return false; };

  // The iPad connects just after the tray was built, with nothing else for the tray to hear.
  records::StatusRecord connected;
  connected.connected = true;
  connected.connection_state = records::ConnectionState::connected("Studio iPad");
  connected.transport = records::TransportKind::Usb;
  const std::string line = records::status_line(connected, records::UiLanguage::English);
  host.during_wait = [&](std::chrono::milliseconds at) {
    if (at == 0ms) {
      auto record = records::lock_status(*status);
      ASSERT_TRUE(record);
      **record = connected;
    }
  };
  auto outcome = run_tray(
      host, TrayInputs{status, std::move(commands), false, std::nullopt, std::nullopt, std::move(power)}, services);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, TrayOutcome{Quit{}});

  EXPECT_EQ(host.limits, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms, 1000ms}));
  ASSERT_EQ(host.shown.size(), 2u) << "the built menu, then one refresh";
  EXPECT_EQ(host.shown[0].at, 0ms);
  EXPECT_NE(host.shown[0].view.tooltip, "Tessaline — " + line);
  // Not at 999 ms: the first refresh comes when the timer's full second has passed.
  EXPECT_EQ(host.shown[1].at, 1000ms);
  EXPECT_EQ(host.shown[1].view.tooltip, "Tessaline — " + line);
  const auto* item = platform::find_tray_item(host.shown[1].view.menu, "status");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text, line);
  (void)receiver;
  (void)power_receiver;
}

} // namespace
} // namespace tessaline::tray
