// Recording a key chord with the real UI loop and window: keys come from the keyboard socket into a desktop of the
// test's own, whose hooks the window's thread runs inside its message wait.
#include <algorithm>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "injector/key_chord.hpp"
#include "platform/desktop_input_flags.hpp"
#include "platform/key_injector.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "platform/linux/keyboard_socket.hpp"
#include "tests/app/bin/settings/loop_doubles.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;
using testing::LoopHarness;
using Events = std::vector<std::pair<std::string, json>>;

// These are Windows virtual-key codes. A letter's code equals its upper-case character code, 75
// for 'K', which is why the tests below also pass 'A', 'B' and 'J' straight to key().
constexpr std::uint16_t left_control = 162;
constexpr std::uint16_t left_shift = 160;
constexpr std::uint16_t key_k = 75;

class ShortcutRecordingTest : public ::testing::Test {
protected:
  // The members below are built before this body runs, so the desktop exists when the recorder is
  // pointed at it. That happens ahead of the first recordShortcut message, which needs the desktop
  // in place.
  ShortcutRecordingTest() {
    loop.record->recording_desktop = desktop;
    loop.paint();
    loop.page("pencilDialog", json{{"open", true}});
    loop.barrier();
  }

  // ASSERT_TRUE returns only from this helper, so after a failed press the calling test runs on
  // with its remaining steps.
  void key(std::uint16_t vk, bool down, std::optional<std::uint32_t> scan = std::nullopt, bool extended = false) {
    auto pressed = platform::press_key_through_socket(socket_path, {vk, down, scan, extended});
    ASSERT_TRUE(pressed) << pressed.error().message;
  }
  void start(const std::string& id) {
    loop.page("recordShortcut", json{{"id", id}});
    loop.barrier();
  }
  // Taking the events also empties the list, so each call gives just what came since the previous
  // one. delivered() differs: it keeps growing through the test.
  Events events() {
    loop.barrier();
    return loop.record->take_events();
  }
  bool marked() {
    const auto properties = loop.dump()["properties"];
    return std::ranges::find(properties, json(shell::recording_shortcut_property)) != properties.end();
  }
  // What the application in front received, as (vk, down) in order.
  std::vector<std::pair<std::uint32_t, bool>> delivered() {
    std::vector<std::pair<std::uint32_t, bool>> keys;
    for (const auto& key : desktop->delivered_keys())
      keys.emplace_back(key.event.vk, (key.event.flags & platform::llkhf_up) == 0);
    return keys;
  }

  // The socket needs both the desktop and the path, so it is declared after them. Members are
  // destroyed in reverse order, which closes the socket first. XDG_RUNTIME_DIR must be set before
  // a fixture is built.
  LoopHarness loop;
  std::shared_ptr<platform::Desktop> desktop = std::make_shared<platform::Desktop>();
  std::filesystem::path socket_path = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "keyboard.sock";
  std::unique_ptr<platform::KeyboardSocket> socket = platform::KeyboardSocket::listen(desktop, socket_path).value();
};

// The mods array is compared in order, so Control has to come before Shift. No modifiers means an
// empty array, not an absent member. A recording that ends without a chord carries the id alone.
json recorded(std::string id, std::string code, std::vector<std::string> mods) {
  return json{{"id", std::move(id)}, {"chord", {{"code", std::move(code)}, {"mods", std::move(mods)}}}};
}

TEST_F(ShortcutRecordingTest, AChordReachesOnlyThePageAndTheMarkStaysUntilItsKeysAreUp) {
  EXPECT_FALSE(marked());
  start("r1");
  EXPECT_TRUE(marked());
  key(left_control, true);
  key(left_shift, true);
  EXPECT_EQ(events(), Events{}) << "modifiers alone are no chord";
  key(key_k, true);
  EXPECT_EQ(events(), (Events{{"shortcutRecorded", recorded("r1", "KeyK", {"Control", "Shift"})}}));
  // With K and Shift up, Control is still held and the mark stays. The release of Control, the
  // last swallowed key, takes it away.
  key(key_k, false);
  key(left_shift, false);
  EXPECT_TRUE(marked()) << "a swallowed key is still down";
  key(left_control, false);
  EXPECT_FALSE(marked());
  EXPECT_EQ(delivered(), (std::vector<std::pair<std::uint32_t, bool>>{}));
  // The hook is gone with the mark: keys reach the application again.
  key(key_k, true);
  key(key_k, false);
  EXPECT_EQ(delivered(), (std::vector<std::pair<std::uint32_t, bool>>{{key_k, true}, {key_k, false}}));
  EXPECT_EQ(events(), Events{});
}

TEST_F(ShortcutRecordingTest, AModifierHeldFromBeforeCountsAndItsReleaseIsPassedOn) {
  // The application saw this press before recording began, so it must see the release too, or
  // Shift would stay down for it. The A in between is swallowed.
  key(left_shift, true);
  start("r2");
  key('A', true);
  key('A', false);
  key(left_shift, false);
  EXPECT_EQ(events(), (Events{{"shortcutRecorded", recorded("r2", "KeyA", {"Shift"})}}));
  EXPECT_EQ(delivered(), (std::vector<std::pair<std::uint32_t, bool>>{{left_shift, true}, {left_shift, false}}));
  EXPECT_FALSE(marked());
}

TEST_F(ShortcutRecordingTest, KeysThatAreNoChordPassAndTheRecordingWaits) {
  start("r3");
  key(229, true); // no code name
  key(229, false);
  // Tagged input goes to the desktop directly and not through the socket. It must reach the
  // application even though K would otherwise make a chord.
  const platform::KeyInput injected[] = {{key_k, 0, 0, 0, injector::INJECTED_INPUT_TAG},
                                         {key_k, 0, platform::KEYEVENTF_KEYUP, 0, injector::INJECTED_INPUT_TAG}};
  desktop->send_keys(injected);
  EXPECT_EQ(events(), Events{});
  EXPECT_EQ(delivered(),
            (std::vector<std::pair<std::uint32_t, bool>>{{229, true}, {229, false}, {key_k, true}, {key_k, false}}));
  EXPECT_TRUE(marked());

  // A chord, then a second one while the first's key is still down: the second is not this recording's.
  key(left_control, true);
  key(key_k, true);
  key('J', true);
  key('J', false);
  EXPECT_EQ(events(), (Events{{"shortcutRecorded", recorded("r3", "KeyK", {"Control"})}}));
  key(key_k, false);
  key(left_control, false);
  EXPECT_FALSE(marked());
  // The first four entries were checked above and are skipped. K and Control are absent from the
  // rest because the recording swallowed them.
  const auto keys = delivered();
  EXPECT_EQ(std::vector(keys.begin() + 4, keys.end()),
            (std::vector<std::pair<std::uint32_t, bool>>{{'J', true}, {'J', false}}));
}

TEST_F(ShortcutRecordingTest, AnotherWindowInFrontGetsTheKeysAndEndsTheRecording) {
  start("r4");
  EXPECT_EQ(loop.ask("deactivate"), "ok");
  // A recording cut short still answers with its id, but with no chord member, so the page can
  // tell which request ended.
  EXPECT_EQ(events(), (Events{{"shortcutRecorded", json{{"id", "r4"}}}}));
  EXPECT_FALSE(marked());
  key(key_k, true);
  key(key_k, false);
  EXPECT_EQ(delivered().size(), 2u);

  start("r5"); // the window is not in front: refused at once
  EXPECT_EQ(events(), (Events{{"shortcutRecorded", json{{"id", "r5"}}}}));
  EXPECT_FALSE(marked());
}

TEST_F(ShortcutRecordingTest, TheScanCodeAndTheExtendedFlagNameTheKey) {
  struct Case {
    std::uint16_t vk;
    std::uint32_t scan;
    bool extended;
    const char* code;
  };
  // The extended flag works in opposite directions here: for Enter it marks the keypad key, while
  // for 0x47 it marks Home and its absence means the keypad's 7.
  const Case cases[] = {
      {13, 0x1C, true, "NumpadEnter"},
      {13, 0x1C, false, "Enter"},
      {36, 0x47, true, "Home"},
      {36, 0x47, false, "Numpad7"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto id = "k" + std::to_string(n++);
    start(id);
    key(c.vk, true, c.scan, c.extended);
    key(c.vk, false, c.scan, c.extended);
    EXPECT_EQ(events(), (Events{{"shortcutRecorded", recorded(id, c.code, {})}}));
    EXPECT_FALSE(marked());
  }
  EXPECT_EQ(delivered().size(), 0u);
}

TEST_F(ShortcutRecordingTest, StoppingEndsTheRecordingSilently) {
  start("r6");
  // This press is swallowed, but its release comes after the stop, so the application receives a
  // lone Control release.
  key(left_control, true);
  loop.page("stopRecording");
  EXPECT_EQ(events(), Events{});
  EXPECT_FALSE(marked());
  key(left_control, false);
  key(key_k, true);
  EXPECT_EQ(delivered(), (std::vector<std::pair<std::uint32_t, bool>>{{left_control, false}, {key_k, true}}))
      << "no hook is left";

  start("r7");
  start("r8"); // a new start drops the earlier id
  // K was pressed before r7 and r8 began, so its release completes no chord. The one event carries
  // r8, and r7 gets no answer at all.
  key(key_k, false);
  key('B', true);
  EXPECT_EQ(events(), (Events{{"shortcutRecorded", recorded("r8", "KeyB", {})}}));
  key('B', false);
  EXPECT_FALSE(marked());
}

} // namespace
} // namespace tessaline::settings_app
