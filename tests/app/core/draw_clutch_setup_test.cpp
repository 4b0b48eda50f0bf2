/*
 * Checks how configure_draw_clutch finds a working key. It asks the clutch for the wanted key
 * first; when that fails, it logs a warning, ends the finger's gesture and asks for LeftShift with
 * the same enabled flag. ScriptedClutch supplies the results in order and keeps the calls, so the
 * tests can compare what was asked, what came back and what was logged.
 */
#include "app/core/draw_clutch_setup.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

// Answers each configure call with the next scripted result and records what it was asked.
class ScriptedClutch final : public DrawClutch {
public:
  explicit ScriptedClutch(std::deque<Result<void>> answers) : answers_(std::move(answers)) {}
  Result<void> configure(std::string_view key_name, bool enabled) override {
    calls.emplace_back(std::string(key_name), enabled);
    // The answer is copied out before pop_front destroys the front element. Once the script has
    // run out, a call succeeds but is still recorded.
    Result<void> answer = answers_.empty() ? Result<void>{} : answers_.front();
    if (!answers_.empty())
      answers_.pop_front();
    return answer;
  }
  std::vector<std::pair<std::string, bool>> calls;

private:
  std::deque<Result<void>> answers_;
};

// A finger drawing under the clutch.
injector::FingerGesture drawing_finger() {
  injector::FingerGesture finger;
  // The clutch goes on before the tip lands, so the touch presses the button. A caller that
  // expects a release command depends on that held button.
  injector::set_clutch(finger, true);
  injector::finger_gesture_step(finger, {.type = injector::SampleKind::TipDown}, {5, 6}, true);
  EXPECT_TRUE(finger.button_held);
  return finger;
}

using Calls = std::vector<std::pair<std::string, bool>>;

TEST(ConfigureDrawClutch, AWorkingKeyIsAllItTakes) {
  ::tessaline::testing::LogCapture log;
  ScriptedClutch clutch(std::deque<Result<void>>{Result<void>{}});
  injector::FingerGesture finger = drawing_finger();
  const injector::FingerGesture before = finger;
  EXPECT_TRUE(configure_draw_clutch(clutch, "RightCtrl", false, finger).empty());
  EXPECT_EQ(clutch.calls, (Calls{{"RightCtrl", false}}));
  EXPECT_EQ(finger, before);
  EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigureDrawClutch, AFailingKeyEndsTheGestureAndFallsBackToLeftShift) {
  ::tessaline::testing::LogCapture log;
  ScriptedClutch clutch(std::deque<Result<void>>{fail("unknown clutch key"), Result<void>{}});
  injector::FingerGesture finger = drawing_finger();
  EXPECT_EQ(configure_draw_clutch(clutch, "Hyper", true, finger), (injector::CommandList{injector::release_command()}));
  EXPECT_EQ(clutch.calls, (Calls{{"Hyper", true}, {"LeftShift", true}}));
  EXPECT_FALSE(finger.button_held);
  EXPECT_FALSE(finger.touching);
  EXPECT_FALSE(finger.clutch);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"warning [finger] draw-clutch configuration failed: unknown clutch key"}));
}

TEST(ConfigureDrawClutch, LeftShiftItselfIsNotTriedTwice) {
  ::tessaline::testing::LogCapture log;
  // A second attempt would get a success from the empty script and log nothing, so the comparison
  // of calls is what proves there was none.
  ScriptedClutch clutch(std::deque<Result<void>>{fail("keyboard hook context lock poisoned")});
  injector::FingerGesture finger;
  EXPECT_TRUE(configure_draw_clutch(clutch, "LeftShift", true, finger).empty());
  EXPECT_EQ(clutch.calls, (Calls{{"LeftShift", true}}));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning [finger] draw-clutch configuration failed: keyboard hook context lock poisoned"}));
}

TEST(ConfigureDrawClutch, BothFailuresAreLogged) {
  ::tessaline::testing::LogCapture log;
  ScriptedClutch clutch(std::deque<Result<void>>{fail("bad key"), fail("no hook")});
  injector::FingerGesture finger;
  // Key names are compared with their case: "leftshift" counts as a different key from
  // "LeftShift", so the fallback is still tried and its failure gets its own warning.
  configure_draw_clutch(clutch, "leftshift", false, finger);
  EXPECT_EQ(clutch.calls, (Calls{{"leftshift", false}, {"LeftShift", false}}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning [finger] draw-clutch configuration failed: bad key",
                                                   "warning [finger] default draw-clutch key also failed: no hook"}));
}

} // namespace
} // namespace tessaline::core
