#include "app/shell/keyboard_clutch.hpp"

#include <atomic>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/key_injector.hpp"
#include "platform/linux/desktop_recorder.hpp"

namespace tessaline::shell {
namespace {

constexpr std::uint16_t left_shift = 0xA0;
constexpr std::uint16_t right_alt = 0xA5;
constexpr std::uint16_t letter_a = 0x41;

class KeyboardClutchTest : public ::testing::Test {
protected:
  void SetUp() override {
    reset_clutch_context();
    use_clutch_facilities(desktop_clutch_facilities(desktop, [this] { return recording.load(); }));
  }
  void TearDown() override {
    clutch.reset();
    reset_clutch_context();
  }

  KeyboardClutch& start() {
    auto started = start_keyboard_clutch();
    EXPECT_TRUE(started) << started.error().message;
    clutch.emplace(std::move(*started));
    return *clutch;
  }

  std::vector<bool> messages() {
    std::vector<bool> seen;
    while (auto message = clutch->receiver().try_recv())
      seen.push_back(*message);
    return seen;
  }

  // How often the foreground application received events of this key.
  std::size_t delivered(std::uint16_t vk) {
    std::size_t count = 0;
    for (const auto& key : desktop->delivered_keys())
      count += key.event.vk == vk ? 1 : 0;
    return count;
  }

  std::shared_ptr<platform::Desktop> desktop = std::make_shared<platform::Desktop>();
  std::atomic<bool> recording = false;
  std::optional<KeyboardClutch> clutch;
};

TEST_F(KeyboardClutchTest, HoldingTheDrawKeyEngagesOnceAndTheApplicationSeesNoShift) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  desktop->press_key(left_shift, true); // repeats
  desktop->press_key(left_shift, true);
  EXPECT_TRUE(clutch_key_held());
  EXPECT_EQ(messages(), std::vector<bool>{true});
  desktop->press_key(left_shift, false);
  EXPECT_EQ(messages(), std::vector<bool>{false});
  EXPECT_EQ(delivered(left_shift), 0u);
  EXPECT_FALSE(clutch_key_held());
  // Other keys are none of the clutch's business.
  desktop->press_key(letter_a, true);
  desktop->press_key(letter_a, false);
  EXPECT_EQ(delivered(letter_a), 2u);
}

TEST_F(KeyboardClutchTest, KeysPassWhileTheClutchIsDisabled) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", false));
  desktop->press_key(left_shift, true);
  EXPECT_FALSE(clutch_key_held());
  desktop->press_key(left_shift, false);
  EXPECT_EQ(delivered(left_shift), 2u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(KeyboardClutchTest, AKeyAlreadyHeldWhenEnabledPassesUntilReleased) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", false));
  desktop->press_key(left_shift, true);
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  EXPECT_TRUE(clutch_key_held());
  desktop->press_key(left_shift, true); // a repeat
  EXPECT_TRUE(clutch_key_held());
  desktop->press_key(left_shift, false);
  EXPECT_FALSE(clutch_key_held());
  EXPECT_EQ(delivered(left_shift), 3u);
  EXPECT_TRUE(messages().empty());
  desktop->press_key(left_shift, true);
  EXPECT_EQ(messages(), std::vector<bool>{true});
  EXPECT_EQ(delivered(left_shift), 3u);
}

TEST_F(KeyboardClutchTest, TheDrawKeyReachesAShortcutRecorderAndCountsAsHeldOutsideAfterwards) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  recording = true;
  desktop->press_key(left_shift, true);
  EXPECT_FALSE(clutch_key_held());
  EXPECT_EQ(delivered(left_shift), 1u);
  recording = false;
  EXPECT_TRUE(clutch_key_held());
  desktop->press_key(left_shift, false);
  EXPECT_FALSE(clutch_key_held());
  EXPECT_EQ(delivered(left_shift), 2u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(KeyboardClutchTest, ChangingTheKeyWhileEngagedReleasesAtOnceAndSwallowsTheLaterKeyUp) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  ASSERT_TRUE(configure_keyboard_clutch("RightAlt", true));
  EXPECT_EQ(messages(), (std::vector<bool>{true, false}));
  desktop->press_key(left_shift, false);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(delivered(left_shift), 0u);
}

TEST_F(KeyboardClutchTest, ConfiguringTheSameValuesAgainDoesNotReadTheKeyAgain) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->hold_key(left_shift, true); // held without the hook having seen it
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  // Had the second call read the key, the press would count as held outside and pass.
  EXPECT_EQ(messages(), std::vector<bool>{true});
}

TEST_F(KeyboardClutchTest, InjectedKeysCarryingTheTagAlwaysPass) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  const std::vector<platform::KeyInput> chord{{left_shift, 0, 0, 0, synthetic_input_tag},
                                              {left_shift, 0, 0x0002, 0, synthetic_input_tag}};
  desktop->send_keys(chord);
  EXPECT_EQ(delivered(left_shift), 2u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(KeyboardClutchTest, TheAltKeysArriveAsSystemKeysAndWorkAlike) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("RightAlt", true));
  desktop->press_key(right_alt, true);
  desktop->press_key(right_alt, false);
  EXPECT_EQ(messages(), (std::vector<bool>{true, false}));
  EXPECT_EQ(delivered(right_alt), 0u);
}

TEST_F(KeyboardClutchTest, NamesOutsideTheTableAreRefusedAndChangeNothing) {
  start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  for (const std::string_view name : {"leftshift", "Shift", ""}) {
    const auto configured = configure_keyboard_clutch(name, true);
    ASSERT_FALSE(configured) << name;
    EXPECT_EQ(configured.error().message, "unsupported Finger draw key: " + std::string(name));
  }
  desktop->press_key(left_shift, true);
  EXPECT_EQ(messages(), std::vector<bool>{true});
}

TEST_F(KeyboardClutchTest, EveryDrawKeyHasItsCode) {
  const std::pair<std::string_view, std::uint32_t> keys[] = {{"LeftShift", 0xA0},   {"RightShift", 0xA1},
                                                             {"LeftControl", 0xA2}, {"RightControl", 0xA3},
                                                             {"LeftAlt", 0xA4},     {"RightAlt", 0xA5}};
  for (const auto& [name, code] : keys)
    EXPECT_EQ(draw_key_code(name), code) << name;
}

TEST_F(KeyboardClutchTest, DisarmingWhileEngagedSendsNothingAndDiscardsQueuedMessages) {
  auto& running = start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  disarm_keyboard_clutch(running);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(clutch_key_held());
  desktop->press_key(left_shift, false);
  EXPECT_TRUE(messages().empty());
  // Configured again, the clutch engages on the next press.
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  EXPECT_EQ(messages(), std::vector<bool>{true});
}

TEST_F(KeyboardClutchTest, ASecondStartFailsAndLeavesTheFirstWorking) {
  start();
  const auto second = start_keyboard_clutch();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "keyboard draw clutch is already running");
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  EXPECT_EQ(messages(), std::vector<bool>{true});
}

TEST_F(KeyboardClutchTest, StoppingAnEngagedClutchDeliversFalseAndRemovesTheHook) {
  auto& running = start();
  ASSERT_TRUE(configure_keyboard_clutch("LeftShift", true));
  desktop->press_key(left_shift, true);
  running.stop();
  EXPECT_EQ(messages(), (std::vector<bool>{true, false}));
  desktop->press_key(letter_a, true);
  EXPECT_EQ(delivered(letter_a), 1u);
  // The context is empty again, so a new clutch can start.
  clutch.reset();
  start();
}

class RefusingHookThread final : public platform::KeyboardHookThread {
public:
  Result<void> install(platform::KeyboardHookProc) override { return fail("access denied"); }
  Result<void> uninstall() override { return {}; }
  void run() override {}
  Result<void> quit() override { return {}; }
};

TEST_F(KeyboardClutchTest, AHookThatCannotBeInstalledFailsTheStartAndLeavesTheContextEmpty) {
  auto facilities = desktop_clutch_facilities(desktop, {});
  facilities.make_hook_thread = [] { return std::make_shared<RefusingHookThread>(); };
  use_clutch_facilities(std::move(facilities));
  const auto refused = start_keyboard_clutch();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "install keyboard draw-clutch hook: access denied");
  use_clutch_facilities(desktop_clutch_facilities(desktop, {}));
  start();
}

} // namespace
} // namespace tessaline::shell
