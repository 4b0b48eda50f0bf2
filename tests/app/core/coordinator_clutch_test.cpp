#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorRig;

constexpr std::uint16_t left_shift = 0xA0;

transport::TransportEvent finger(protocol::EventType type, float x, float y) {
  protocol::PenEvent touch;
  touch.event_type = type;
  touch.x = x;
  touch.y = y;
  touch.flags = 0x00; // a finger
  return transport::TransportEvent{transport::TransportEvent::Pen{touch}};
}

// A coordinator with the draw clutch switched on in its settings, and what its desktop received.
class CoordinatorClutchTest : public ::testing::Test {
protected:
  void SetUp() override {
    shell::reset_clutch_context();
    rig.config.draw_clutch_enabled = true;
    rig.config.draw_clutch_key = "LeftShift";
  }
  void TearDown() override {
    if (!rig.ended()) {
      EXPECT_TRUE(rig.shut_down());
    }
  }

  void connect() {
    ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
    rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  }

  // How many left-button presses and releases reached the desktop.
  int mouse_count(std::uint32_t flag) {
    int count = 0;
    for (const auto& record : rig.desktop->records())
      if (const auto* input = std::get_if<platform::MouseInput>(&record))
        count += (input->flags & flag) != 0 ? 1 : 0;
    return count;
  }
  int left_downs() { return mouse_count(platform::MOUSEEVENTF_LEFTDOWN); }
  int left_ups() { return mouse_count(platform::MOUSEEVENTF_LEFTUP); }

  // Whether the foreground application receives the draw key when it is pressed now: it does while the clutch
  // is off, never while the clutch takes the key.
  bool draw_key_passes() {
    const auto before = delivered(left_shift);
    rig.desktop->press_key(left_shift, true);
    rig.settle();
    const bool passed = delivered(left_shift) > before;
    rig.desktop->press_key(left_shift, false);
    rig.settle();
    return passed;
  }

  std::size_t delivered(std::uint16_t vk) {
    std::size_t count = 0;
    for (const auto& key : rig.desktop->delivered_keys())
      count += key.event.vk == vk ? 1 : 0;
    return count;
  }

  // A touch, then the draw key held during it: the button goes down where the finger is.
  void draw_with_the_key_held() {
    rig.usb_event(finger(protocol::EventType::TipDown, 0.5F, 0.5F));
    rig.desktop->press_key(left_shift, true);
    ASSERT_TRUE(rig.holds([&] { return left_downs() == 1; })) << "the clutch never pressed the button";
    ASSERT_EQ(left_ups(), 0);
  }

  CoordinatorRig rig;
};

TEST_F(CoordinatorClutchTest, TheClutchTakesTheKeyOnlyWhileASessionIsActive) {
  rig.start();
  EXPECT_TRUE(draw_key_passes()) << "no session yet: the clutch starts disabled";
  connect();
  EXPECT_FALSE(draw_key_passes()) << "a session: the clutch takes the key";
  rig.usb_event(transport::TransportEvent{transport::TransportEvent::LinkLost{}});
  EXPECT_TRUE(draw_key_passes()) << "the session ended: the clutch is off again";
}

TEST_F(CoordinatorClutchTest, TheClutchStaysOffWhenTheSettingIsOff) {
  rig.config.draw_clutch_enabled = false;
  rig.start();
  connect();
  EXPECT_TRUE(draw_key_passes());
}

TEST_F(CoordinatorClutchTest, ReleasingTheDrawKeyLetsTheButtonGo) {
  rig.start();
  connect();
  draw_with_the_key_held();
  rig.desktop->press_key(left_shift, false);
  EXPECT_TRUE(rig.holds([&] { return left_ups() == 1; }));
}

// Another desktop taking the input is seen only by looking at it, which the loop does at its first pass once
// 250 ms have passed since the last look. The look sets no wake of its own, so with nothing else going on that pass
// is the 30 ms tick's at 270 ms.
TEST_F(CoordinatorClutchTest, AnotherDesktopIsNoticedAtTheNextLook) {
  rig.start();
  connect();
  const int asked_at_start = rig.input_desktop_asks->load();
  EXPECT_GE(asked_at_start, 1) << "the desktop is looked at when the coordinator starts";
  rig.advance(270ms); // a look with nothing changed, at the first tick 250 ms after the first look
  ASSERT_EQ(rig.input_desktop_asks->load(), asked_at_start + 1);
  draw_with_the_key_held();

  rig.input_desktop->store(false);
  rig.advance(269ms);
  EXPECT_EQ(left_ups(), 0) << "no look yet";
  EXPECT_EQ(rig.input_desktop_asks->load(), asked_at_start + 1);
  rig.advance(1ms);
  EXPECT_EQ(rig.input_desktop_asks->load(), asked_at_start + 2);
  EXPECT_EQ(left_ups(), 1) << "blocked input lets go of the button";
  rig.desktop->press_key(left_shift, false);
  rig.settle();
  EXPECT_TRUE(draw_key_passes()) << "the clutch is disarmed while another desktop has the input";

  rig.input_desktop->store(true);
  rig.advance(270ms);
  EXPECT_FALSE(draw_key_passes()) << "the clutch is configured again once the input is back";
}

// A pass of the loop for another reason takes a look that is due, however soon after its due time it comes.
TEST_F(CoordinatorClutchTest, ALookThatIsDueRidesAnyPassOfTheLoop) {
  rig.start();
  connect();
  const int asked_at_start = rig.input_desktop_asks->load();
  rig.advance(249ms);
  rig.desktop->press_key(left_shift, true); // the clutch's report is a pass of its own
  rig.settle();
  EXPECT_EQ(rig.input_desktop_asks->load(), asked_at_start) << "not due 249 ms after the last look";
  rig.advance(1ms);
  EXPECT_EQ(rig.input_desktop_asks->load(), asked_at_start) << "due now, but no pass has come yet";
  rig.desktop->press_key(left_shift, false);
  rig.settle();
  EXPECT_EQ(rig.input_desktop_asks->load(), asked_at_start + 1) << "the clutch's pass takes the look";
}

struct BlockingCase {
  std::string name;
  PowerSessionState blocked;   // what the listener publishes when input stops
  PowerSessionState unblocked; // and when it comes back
  bool other_desktop = false;  // the input desktop switches instead (the state's version moves alone)
};

class CoordinatorInputBlocking : public CoordinatorClutchTest, public ::testing::WithParamInterface<BlockingCase> {
protected:
  void publish(const PowerSessionState& state, bool input_desktop) {
    rig.input_desktop->store(input_desktop);
    rig.power->send(state);
    rig.settle(); // a change is looked at at once, the clock standing still
  }
};

TEST_P(CoordinatorInputBlocking, DisarmsTheClutchAndReleasesHeldInputThenConfiguresItAgain) {
  const auto& c = GetParam();
  rig.start();
  connect();
  draw_with_the_key_held();

  publish(c.blocked, !c.other_desktop);
  EXPECT_EQ(left_ups(), 1) << "held input is let go at once";
  rig.desktop->press_key(left_shift, false);
  rig.settle();
  EXPECT_EQ(left_ups(), 1) << "nothing is released twice";
  EXPECT_TRUE(draw_key_passes()) << "the clutch is disarmed while input is blocked";
  rig.advance(1s);
  EXPECT_TRUE(draw_key_passes()) << "and stays disarmed at the following looks";

  publish(c.unblocked, true);
  EXPECT_FALSE(draw_key_passes()) << "the clutch is configured again";
}

INSTANTIATE_TEST_SUITE_P(Cases, CoordinatorInputBlocking,
                         ::testing::Values(BlockingCase{"SessionLocked", {0, true, false}, {0, false, false}},
                                           BlockingCase{"Suspended", {0, false, true}, {1, false, false}},
                                           BlockingCase{"AnotherDesktop", {}, {}, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CoordinatorClutchTest, ASuspendBetweenTwoLooksStillReleasesHeldInput) {
  rig.start();
  connect();
  draw_with_the_key_held();
  // Suspend and resume both came before the coordinator looked: only the resume count shows it.
  rig.power->send(PowerSessionState{1, false, false});
  rig.settle();
  EXPECT_EQ(left_ups(), 1);
  rig.desktop->press_key(left_shift, false);
  rig.settle();
  EXPECT_FALSE(draw_key_passes()) << "input is not blocked, so the clutch is armed again";
}

// Disarming while the clutch is engaged reports no release; the finger must still stop drawing.
TEST_F(CoordinatorClutchTest, DisarmingWhileTheKeyIsHeldLeavesNoFingerDrawing) {
  rig.start();
  connect();
  rig.desktop->press_key(left_shift, true); // engaged, no touch yet
  rig.settle();
  rig.power->send(PowerSessionState{0, true, false});
  rig.settle();

  const auto drag = [&] {
    rig.usb_event(finger(protocol::EventType::TipDown, 0.5F, 0.5F));
    rig.usb_event(finger(protocol::EventType::Move, 0.6F, 0.4F));
    rig.usb_event(finger(protocol::EventType::TipUp, 0.6F, 0.4F));
  };
  drag();
  EXPECT_EQ(left_downs(), 0) << "a finger drag while locked, the key still down";
  rig.power->send(PowerSessionState{0, false, false});
  rig.settle();
  drag();
  EXPECT_EQ(left_downs(), 0) << "a finger drag after unlocking, the key still down";
  rig.desktop->press_key(left_shift, false);
  rig.settle();
  drag();
  EXPECT_EQ(left_downs(), 0);
}

} // namespace
} // namespace tessaline::core
