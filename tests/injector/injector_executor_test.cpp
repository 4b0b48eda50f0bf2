/*
 * Drives the injector against a simulated desktop that records the input it accepts, and checks
 * those records, the log and the injector's state. A desktop script queues results for coming
 * calls, so a test can make one particular send fail; scripts therefore have to be set just before
 * the command they are meant for. Mouse moves are verified and fall back to SetCursorPos, and a
 * button-up that fails is owed until it gets through. Pen commands depend on the device and the
 * contact left by earlier ones.
 */
#include "injector/injector_executor.hpp"

#include <gtest/gtest.h>

#include "injector/key_chord.hpp"
#include "injector_test_desktop.hpp"
#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {
namespace {

using namespace tessaline::platform;
using namespace std::chrono_literals;
using testing::InjectorBench;

constexpr const char* kVerified = "info [inject] GetCursorPos verified cursor at requested position";

// Builds the whole warning, so the tests pin its exact wording. The outcome is the text of the
// last SetCursorPos result, "Ok" if that call itself succeeded.
std::string missed_warning(std::string_view outcome, std::uint32_t last_error, std::uint32_t pid) {
  return fmt::format("warning [inject] cursor missed target after SendInput and SetCursorPos ({}, "
                     "GetLastError=WIN32_ERROR({})), foreground pid={}. Check cursor clipping and UIPI. Focus a "
                     "non-elevated window.",
                     outcome, last_error, pid);
}

std::string uipi_warning(std::string_view label, std::uint32_t inserted, std::size_t requested, std::uint32_t error) {
  return fmt::format("warning [inject] SendInput({}) inserted {}/{} events (WIN32_ERROR({})) — a blocked injection "
                     "is usually UIPI (target window runs elevated)",
                     label, inserted, requested, error);
}

TEST(InjectorMouse, MoveSendsANormalisedAbsoluteMoveAndVerifiesIt) {
  InjectorBench bench({-1920, 0, 3840, 1080});
  // Away from the target, so that the pre-check has a reason to verify the move.
  bench.desktop->place_cursor({500, 500});
  EXPECT_TRUE(bench.injector->move_mouse({0, 1079}));
  // Absolute coordinates span 0 to 65535 over the whole virtual desktop and aim at the pixel's
  // centre. The desktop starts at -1920, so x = 0 is offset 1920: 1920.5 * 65536 / 3840 = 32776.
  // For y, 1079.5 * 65536 / 1080 = 65505. Flags 0xC001 are move, virtual desktop and absolute.
  EXPECT_EQ(bench.recorded<MouseInput>(),
            (std::vector<MouseInput>{
                {.dx = 32776, .dy = 65505, .mouse_data = 0, .flags = 0xC001, .time = 0, .extra_info = 0}}));
  EXPECT_EQ(*bench.injector->read_cursor(), (ScreenPoint{0, 1079}));
  // SendInput reached the target, so SetCursorPos was not needed.
  EXPECT_TRUE(bench.recorded<CursorRecord>().empty());
  // The pre-check saw the cursor elsewhere; the moves that follow within 5 s check nothing and say nothing.
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{kVerified}));
  bench.clock.advance(4s);
  EXPECT_TRUE(bench.injector->move_mouse({-1920, 0}));
  EXPECT_EQ(bench.log.lines().size(), 1u);
  // Nine seconds after the first check the window has run out, and the next move is verified and
  // logged again.
  bench.clock.advance(5s);
  EXPECT_TRUE(bench.injector->move_mouse({100, 0}));
  EXPECT_EQ(bench.log.lines().size(), 2u);
}

TEST(InjectorMouse, ClippedCursorFallsBackToSetCursorPosAndWarnsAtMostEveryFiveSeconds) {
  InjectorBench bench;
  bench.desktop->set_foreground(4321, false);
  // The target (500, 500) lies outside the clip, so neither SendInput nor SetCursorPos can get the
  // cursor there.
  bench.desktop->clip_cursor(DesktopRect{0, 0, 100, 100});
  EXPECT_FALSE(bench.injector->move_mouse({500, 500}));
  EXPECT_EQ(bench.recorded<CursorRecord>(),
            (std::vector<CursorRecord>{{{500, 500}}, {{500, 500}}})); // two SetCursorPos rounds
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{missed_warning("Ok", 0, 4321)}));

  bench.clock.advance(3s);
  // The move still reports failure; the time limit holds back just the warning.
  EXPECT_FALSE(bench.injector->move_mouse({400, 400}));
  EXPECT_EQ(bench.log.lines().size(), 1u);

  bench.desktop->clip_cursor(std::nullopt);
  bench.clock.advance(1s);
  EXPECT_TRUE(bench.injector->move_mouse({400, 400}));
  // The success line is not held back by the warning's limit: it comes 4 s after the warning.
  EXPECT_EQ(bench.log.lines().back(), kVerified);
  EXPECT_EQ(bench.log.lines().size(), 2u);
}

TEST(InjectorMouse, SetCursorPosWithARealErrorEndsTheFallbackAtOnce) {
  InjectorBench bench;
  bench.desktop->clip_cursor(DesktopRect{0, 0, 100, 100});
  bench.desktop->script([](DesktopScript& s) {
    // The first SetCursorPos result is a real error, so there is no second round, unlike in the
    // clipped case where the calls succeed and the cursor still misses. The refused call leaves no
    // record.
    s.cursor_set_results.push_back({std::unexpected(DesktopError{5, "Access is denied. (0x80070005)"}), 5});
  });
  EXPECT_FALSE(bench.injector->move_mouse({500, 500}));
  EXPECT_TRUE(bench.recorded<CursorRecord>().empty());
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{missed_warning("Access is denied. (0x80070005)", 5, 0)}));
}

TEST(InjectorMouse, UnreadableCursorIsLoggedAndCountsAsMissed) {
  InjectorBench bench;
  // One queued failure, spent by the read before the move. The reads after it work, so the move
  // still counts as reached.
  bench.desktop->script([](DesktopScript& s) { s.cursor_read_failures.push_back({1402, "Invalid cursor handle."}); });
  bench.desktop->place_cursor({1, 1});
  EXPECT_TRUE(bench.injector->move_mouse({10, 10}));
  // The failed pre-check read leaves the 5-second window closed, so the next move checks again.
  EXPECT_EQ(bench.log.lines(),
            (std::vector<std::string>{"warning [inject] GetCursorPos failed: Invalid cursor handle."}));
  EXPECT_TRUE(bench.injector->move_mouse({20, 20}));
  EXPECT_EQ(bench.log.lines().back(), kVerified);
}

TEST(InjectorMouse, LeftDownHoldsTheButtonUntilReleased) {
  InjectorBench bench;
  auto& injector = *bench.injector;
  injector.execute_command(left_down_command(10, 20));
  EXPECT_EQ(injector.mouse_button_state().phase, MouseButtonPhase::LeftHeld);
  // A second left-down must not even move the cursor: (30, 40) does not show up in the inputs
  // below.
  injector.execute_command(left_down_command(30, 40)); // already held: nothing
  injector.execute_command(left_click_command());      // held: nothing
  injector.execute_command(move_and_release_command(50, 60));
  EXPECT_EQ(injector.mouse_button_state().phase, MouseButtonPhase::None);
  injector.execute_command(release_command()); // nothing held: nothing
  std::vector<std::uint32_t> flags;
  for (const auto& input : bench.recorded<MouseInput>())
    flags.push_back(input.flags);
  // Five commands leave four inputs: a move and a down from the first left-down, a move and an up
  // from the release.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{0xC001, MOUSEEVENTF_LEFTDOWN, 0xC001, MOUSEEVENTF_LEFTUP}));
  EXPECT_EQ(*injector.read_cursor(), (ScreenPoint{50, 60}));
}

TEST(InjectorMouse, ALeftDownThatWasNotInsertedLeavesNoButtonHeld) {
  InjectorBench bench;
  // The cursor already stands on the target, so no line about a verified move joins the one
  // expected below.
  bench.desktop->place_cursor({10, 20});
  bench.desktop->set_foreground(777, true);
  // A queued result is the number of events inserted and the error code. It covers the move alone;
  // the button-down after it meets the elevated foreground window and is refused with error 5.
  bench.desktop->script([](DesktopScript& s) { s.send_input_results.push_back({1, 0}); }); // the move gets through
  bench.injector->execute_command(left_down_command(10, 20));
  // Recording the button as held here would later send an up for a press that did not happen.
  EXPECT_EQ(bench.injector->mouse_button_state().phase, MouseButtonPhase::None);
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{uipi_warning("left-down", 0, 1, 5)}));
}

TEST(InjectorMouse, AFailedButtonUpBlocksEverythingButPenReleaseUntilRetried) {
  InjectorBench bench;
  auto& injector = *bench.injector;
  // Gives the pen release further down a device to remove.
  injector.execute_command(ensure_pen_device_command());
  injector.execute_command(left_down_command(10, 20));
  bench.desktop->script([](DesktopScript& s) { s.send_input_results.push_back({0, 0}); });
  injector.execute_command(release_command());
  EXPECT_TRUE(injector.is_release_pending());
  // The state keeps the flag of the up that is owed, so a retry can send just that.
  EXPECT_EQ(injector.mouse_button_state(), (MouseButtonState{MouseButtonPhase::ReleasePending, MOUSEEVENTF_LEFTUP}));

  // While the up is owed, further input would act as a drag with the button still down. The record
  // count shows that moves, wheel, keys and pen frames are all held back.
  const auto before = bench.desktop->records().size();
  injector.execute_command(mouse_move_command(300, 300));
  injector.execute_command(wheel_command(120));
  injector.execute_command(shortcut_key_command(0, 0));
  injector.execute_command(pen_hover_command(0, 0, 5, 5));
  EXPECT_EQ(bench.desktop->records().size(), before);
  injector.execute_command(release_pen_device_command());
  EXPECT_EQ(bench.desktop->live_pen_devices(), 0u);

  // The scripted failure is used up, so this retry gets through and lifts the block.
  EXPECT_TRUE(injector.release_mouse_button());
  EXPECT_FALSE(injector.is_release_pending());
  EXPECT_EQ(bench.recorded<MouseInput>().back().flags, MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(injector.release_mouse_button()); // nothing left to release
}

TEST(InjectorMouse, ClickWithAFailedUpOwesTheUp) {
  InjectorBench bench;
  // Down and up are sent in separate calls, so the first can succeed and the second fail.
  bench.desktop->script([](DesktopScript& s) {
    s.send_input_results.push_back({1, 0});
    s.send_input_results.push_back({0, 0});
  });
  bench.injector->execute_command(left_click_command());
  EXPECT_EQ(bench.injector->mouse_button_state(),
            (MouseButtonState{MouseButtonPhase::ReleasePending, MOUSEEVENTF_LEFTUP}));
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{uipi_warning("mouse-release", 0, 1, 0)}));
  EXPECT_TRUE(bench.injector->release_mouse_button());
  std::vector<std::uint32_t> flags;
  for (const auto& input : bench.recorded<MouseInput>())
    flags.push_back(input.flags);
  // The refused up was not recorded; the one listed here comes from the retry.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}));
}

TEST(InjectorMouse, WheelCarriesItsDelta) {
  InjectorBench bench;
  bench.injector->execute_command(wheel_command(-240));
  // The signed delta travels in mouse_data, and dx and dy stay 0, so the cursor does not move.
  EXPECT_EQ(bench.recorded<MouseInput>(),
            (std::vector<MouseInput>{
                {.dx = 0, .dy = 0, .mouse_data = -240, .flags = MOUSEEVENTF_WHEEL, .time = 0, .extra_info = 0}}));
}

TEST(InjectorKeys, ShortcutWithCtrlAlreadyHeldSendsOnlyTheKey) {
  InjectorBench bench;
  // The user is holding Ctrl already. Sending Ctrl again would also mean sending its up, which
  // would take the key away from the user.
  bench.desktop->hold_key(VK_CONTROL, true);
  bench.injector->execute_command(shortcut_key_command(MODIFIER_CTRL, 0));
  // 0x5A is the virtual-key code of Z, so the shortcut is Ctrl+Z.
  EXPECT_EQ(
      bench.recorded<KeyInput>(),
      (std::vector<KeyInput>{{.vk = 0x5A, .scan = 0, .flags = 0, .time = 0, .extra_info = 0x54534C4E},
                             {.vk = 0x5A, .scan = 0, .flags = KEYEVENTF_KEYUP, .time = 0, .extra_info = 0x54534C4E}}));
  EXPECT_TRUE(bench.desktop->key_held(VK_CONTROL)); // the user's Ctrl stays down
}

TEST(InjectorKeys, KeyChordWithAnExtendedScanCode) {
  InjectorBench bench;
  bench.injector->execute_command(key_chord_command(MODIFIER_SHIFT, 0, 0xE04B));
  const auto keys = bench.recorded<KeyInput>();
  // Shift down, key down, key up, Shift up.
  ASSERT_EQ(keys.size(), 4u);
  // The high byte 0xE0 becomes the extended-key flag and the low byte 0x4B the scan code. vk stays
  // 0, since the key is given by scan code.
  EXPECT_EQ(keys[1], (KeyInput{.vk = 0,
                               .scan = 0x4B,
                               .flags = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY,
                               .time = 0,
                               .extra_info = 0x54534C4E}));
  EXPECT_FALSE(bench.desktop->key_held(VK_SHIFT));
}

TEST(InjectorKeys, BlockedKeystrokeIsWarnedAbout) {
  InjectorBench bench;
  bench.desktop->set_foreground(99, true);
  bench.injector->send_keystroke(KEY_KIND_VIRTUAL, 0x45, 0);
  EXPECT_TRUE(bench.recorded<KeyInput>().empty());
  // None of the two events, down and up, was inserted; error 5 is the desktop's answer for an
  // elevated foreground window.
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{uipi_warning("keystroke", 0, 2, 5)}));
  bench.log.clear();
  bench.desktop->set_foreground(99, false);
  bench.desktop->script([](DesktopScript& s) { s.send_input_results.push_back({0, 0}); });
  bench.injector->send_keystroke(KEY_KIND_VIRTUAL, 0x45, 0);
  // The warning depends on the number of events inserted, so it also comes with error code 0.
  EXPECT_EQ(bench.log.lines(), (std::vector<std::string>{uipi_warning("keystroke", 0, 2, 0)}));
}

TEST(InjectorKeys, PlaceholdersAndUnknownShortcutsSendNothing) {
  InjectorBench bench;
  bench.injector->execute_command(binding_placeholder_command());
  bench.injector->execute_command(shortcut_key_command(MODIFIER_CTRL, 9));
  // A kind outside the enumeration must be passed over without sending anything.
  bench.injector->execute_command(InjectorCommand{static_cast<CommandKind>(99), {}});
  EXPECT_TRUE(bench.desktop->records().empty());
}

TEST(InjectorPen, StrokeJournalsItsPointerFlagsInOrderAndTheCursorFollows) {
  InjectorBench bench;
  bench.desktop->place_cursor({0, 0});
  const CommandList stroke{ensure_pen_device_command(),
                           pen_hover_command(1, 2, 100, 100),
                           pen_down_command(0.5F, 1, 2, 100, 100),
                           pen_move_command(0.6F, 1, 2, 110, 105),
                           pen_move_command(0.7F, 1, 2, 120, 110),
                           pen_up_command(0.7F, 1, 2, 120, 110),
                           pen_leave_command(120, 110),
                           InjectorCommand{},
                           pen_down_command(0.5F, 0, 0, 300, 300)};
  // The empty command ends the list: the pen-down at (300, 300) after it leaves no frame.
  bench.injector->execute_commands(stroke);
  std::vector<std::uint32_t> flags;
  for (const auto& frame : bench.recorded<PenFrame>())
    flags.push_back(frame.pointer_flags);
  // The flags are in order: hover in range, down in contact, two updates in contact, up but still
  // in range, and an update without the range flag for the leave.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{0x22002, 0x12006, 0x22006, 0x22006, 0x42002, 0x20000}));
  // The cursor moved to the pen three times (hover point, then each new contact point), never for the leave.
  std::vector<std::int32_t> moves;
  for (const auto& input : bench.recorded<MouseInput>())
    moves.push_back(input.dx);
  // The pen-down adds no cursor move because it repeats the hover point, (100, 100).
  EXPECT_EQ(moves.size(), 3u);
  EXPECT_EQ(*bench.injector->read_cursor(), (ScreenPoint{120, 110}));
  // Frame 2 is the first move in contact: 0.6 * 1024 = 614.4, cut to 614.
  EXPECT_EQ(bench.recorded<PenFrame>()[2].pressure, 614u);
}

TEST(InjectorPen, ContactMoveAfterAFailedPenDownIsNotSent) {
  InjectorBench bench;
  // The failure hits the pen-down, so no contact exists when the move arrives.
  bench.desktop->script([](DesktopScript& s) { s.pen_inject_failures.push_back({0x80004005, "Unspecified error"}); });
  bench.injector->execute_commands(
      CommandList{pen_down_command(0.5F, 0, 0, 10, 10), pen_move_command(0.5F, 0, 0, 11, 11)});
  EXPECT_TRUE(bench.recorded<PenFrame>().empty());
  // The cursor does not follow either, since no pen frame got through.
  EXPECT_TRUE(bench.recorded<MouseInput>().empty());
}

TEST(InjectorPen, BarrelClickSendsSecondButtonFramesOrFallsBackToARightClick) {
  InjectorBench bench;
  bench.injector->execute_command(barrel_click_command(40, 50));
  const auto frames = bench.recorded<PenFrame>();
  ASSERT_EQ(frames.size(), 2u);
  // Down, in range, in contact and primary, plus the second-button flag 0x20. Change types 3 and 4
  // are second button down and up.
  EXPECT_EQ(frames[0].pointer_flags, 0x12026u);
  EXPECT_EQ(frames[0].pen_flags, PEN_FLAG_BARREL);
  EXPECT_EQ(frames[0].button_change_type, 3u);
  EXPECT_EQ(frames[1].pointer_flags, 0x42002u);
  EXPECT_EQ(frames[1].pen_flags, 0u);
  EXPECT_EQ(frames[1].button_change_type, 4u);
  EXPECT_EQ(frames[0].pressure + frames[0].tilt_x + frames[1].tilt_y, 0u);
  EXPECT_TRUE(bench.recorded<MouseInput>().empty());

  bench.desktop->script([](DesktopScript& s) { s.pen_inject_failures.push_back({0x80004005, "Unspecified error"}); });
  bench.injector->execute_command(barrel_click_command(60, 70));
  // After the failed frame the pen device is let go, and the mouse takes over with a move and a
  // right click at the same point.
  EXPECT_EQ(bench.desktop->live_pen_devices(), 0u);
  std::vector<std::uint32_t> flags;
  for (const auto& input : bench.recorded<MouseInput>())
    flags.push_back(input.flags);
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{0xC001, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}));
  EXPECT_EQ(*bench.injector->read_cursor(), (ScreenPoint{60, 70}));
}

TEST(InjectorPen, MiddleClickReleasesThePenAndClicksWithTheMouse) {
  InjectorBench bench;
  // The device exists before the click, so the count of 0 below shows that the click released it.
  bench.injector->execute_command(ensure_pen_device_command());
  bench.injector->execute_command(middle_click_command(5, 6));
  EXPECT_EQ(bench.desktop->live_pen_devices(), 0u);
  std::vector<std::uint32_t> flags;
  for (const auto& input : bench.recorded<MouseInput>())
    flags.push_back(input.flags);
  // The cursor is moved to the point first, because the middle-button events carry no position of
  // their own.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{0xC001, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}));
}

} // namespace
} // namespace tessaline::injector
