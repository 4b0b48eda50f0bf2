/*
 * Feeds window messages and desktop switches to the display listener and watches its two outputs:
 * a command channel to the coordinator and a watch channel with the desktop state. The fixture
 * keeps the receiving ends, so tests can see what was sent, whether a new state was published and
 * whether the channels closed. A scripted event source refuses registrations and records calls, to
 * check what is set up and what teardown undoes. Session notices are also tested alone, through
 * record_session_event.
 */
#include "app/tray/display_listener.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "app/tray/tray_loop.hpp"
#include "platform/linux/input_desktop.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::tray {
namespace {

// Session notices and the switch hook, refusing as a test asks.
class ScriptedSessionEvents final : public platform::DesktopSessionEvents {
public:
  bool refuse_session = false;
  bool refuse_hook = false;
  // Must point to a list before the listener is created, since each method writes through it
  // unchecked. The list belongs to the test, so it can still be read after the listener has
  // destroyed this object.
  std::vector<std::string>* calls = nullptr;

  Result<void> register_session_notifications() override {
    calls->push_back("register");
    // The call is recorded before the refusal, so calls shows attempts, whether or not they
    // succeeded.
    return refuse_session ? fail("access denied") : Result<void>{};
  }
  Result<void> unregister_session_notifications() override {
    calls->push_back("unregister");
    return fail("already gone"); // teardown ignores its own failures
  }
  Result<void> install_desktop_switch_hook(std::function<void()>) override {
    calls->push_back("hook");
    return refuse_hook ? fail("no hook") : Result<void>{};
  }
  Result<void> remove_desktop_switch_hook() override {
    calls->push_back("unhook");
    return fail("already gone");
  }
};

class DisplayListenerTest : public ::testing::Test {
protected:
  // Hands the sending ends to the listener and keeps no copy, so destroying the listener closes
  // both channels. By default it uses the platform's own event source, which set_input_desktop can
  // trigger.
  std::unique_ptr<DisplayListener>
  create(std::unique_ptr<platform::DesktopSessionEvents> events = platform::make_desktop_session_events()) {
    auto [commands, command_receiver] = core::make_command_channel();
    commands_.emplace(std::move(command_receiver));
    auto [state, state_receiver] = channels::watch(DesktopState{});
    state_.emplace(std::move(state_receiver));
    return create_display_listener(std::move(commands), std::move(state), std::move(events));
  }

  // Drains the channel without blocking and reduces each command to its variant index. A second
  // call sees only what arrived since.
  std::vector<std::size_t> command_kinds() {
    std::vector<std::size_t> kinds;
    while (auto command = commands_->try_recv())
      kinds.push_back(command->variant.index());
    return kinds;
  }

  // Both are empty until create() fills them, so call that first.
  std::optional<core::CommandReceiver> commands_;
  std::optional<core::PowerSessionReceiver> state_;
};

// Taken from a sample command instead of a written number, so reordering the variant does not
// break the tests.
const std::size_t display_changed =
    core::CoordinatorCommand{core::CoordinatorCommand::DisplayChanged{}}.variant.index();
const std::size_t control_requested =
    core::CoordinatorCommand{core::CoordinatorCommand::ControlInbox{}}.variant.index();

TEST_F(DisplayListenerTest, DisplayChangesAndWakeUpsBecomeOneCommandEach) {
  auto listener = create();
  for (const auto message : {platform::wm_displaychange, platform::wm_dpichanged, platform::wm_wininichange})
    EXPECT_EQ(listener->handle({message, 0, 0}), ListenerAnswer::Default);
  EXPECT_EQ(listener->handle({control_inbox_message, 0, 0}), ListenerAnswer::Default);
  // Sent twice on purpose: two wake-ups give two commands and are not merged.
  EXPECT_EQ(listener->handle({control_inbox_message, 0, 0}), ListenerAnswer::Default);
  EXPECT_EQ(command_kinds(),
            (std::vector{display_changed, display_changed, display_changed, control_requested, control_requested}));
  EXPECT_EQ(state_->poll(), std::nullopt); // none of them touches the desktop state
}

// A state reads as a counter that resuming raises, then locked, then suspended. {2, false, true}
// is a suspended desktop, and resuming turns it into {3, false, false}.
struct SessionCase {
  const char* name;
  std::uint64_t message;
  std::uint64_t wparam;
  DesktopState before;
  std::optional<DesktopState> after; // none: not applied, nothing published
};

class SessionEventTest : public DisplayListenerTest, public ::testing::WithParamInterface<SessionCase> {};

// Uses a watch channel of its own, with the first value marked as seen, so poll() reports just
// what the notice publishes: true for a newer value, nothing for none.
TEST_P(SessionEventTest, ChangesTheStateAndBumpsItsVersionOnce) {
  const auto& test = GetParam();
  auto [sender, receiver] = channels::watch(test.before);
  (void)receiver.borrow_and_update();
  const bool applied = record_session_event({test.message, test.wparam, 0}, sender);
  EXPECT_EQ(applied, test.after.has_value());
  if (test.after) {
    EXPECT_EQ(receiver.poll(), std::optional<bool>(true));
    EXPECT_EQ(receiver.borrow(), *test.after);
  } else {
    EXPECT_EQ(receiver.poll(), std::nullopt);
    EXPECT_EQ(receiver.borrow(), test.before);
  }
}

// LockWhenLocked ends in the state it began with and still counts as applied and published.
// Unlocking leaves the counter alone, and both kinds of resume raise it.
INSTANTIATE_TEST_SUITE_P(
    Notices, SessionEventTest,
    ::testing::Values(
        SessionCase{"Lock", platform::wm_wtssession_change, 7, {}, DesktopState{0, true, false}},
        SessionCase{"Unlock", platform::wm_wtssession_change, 8, {0, true, false}, DesktopState{}},
        SessionCase{
            "LockWhenLocked", platform::wm_wtssession_change, 7, {0, true, false}, DesktopState{0, true, false}},
        SessionCase{"OtherSessionNotice", platform::wm_wtssession_change, 1, {}, std::nullopt},
        SessionCase{"Suspend", platform::wm_powerbroadcast, 4, {}, DesktopState{0, false, true}},
        SessionCase{"ResumeSuspend", platform::wm_powerbroadcast, 7, {2, false, true}, DesktopState{3, false, false}},
        SessionCase{
            "ResumeAutomatic", platform::wm_powerbroadcast, 18, {2, false, true}, DesktopState{3, false, false}},
        SessionCase{"BatteryChange", platform::wm_powerbroadcast, 10, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayListenerTest, AppliedNoticesAreAnsweredByTheListenerAndOthersGoToTheDefault) {
  auto listener = create();
  EXPECT_EQ(listener->handle({platform::wm_wtssession_change, 7, 0}), ListenerAnswer::Applied);
  EXPECT_EQ(listener->handle({platform::wm_powerbroadcast, 4, 0}), ListenerAnswer::Applied);
  EXPECT_EQ(listener->handle({platform::wm_powerbroadcast, 7, 0}), ListenerAnswer::Applied);
  EXPECT_EQ(listener->handle({platform::wm_powerbroadcast, 18, 0}), ListenerAnswer::Applied);
  EXPECT_EQ(listener->handle({platform::wm_powerbroadcast, 10, 0}), ListenerAnswer::Default);
  // Traced from {0, false, false}: the lock gives {0, true, false}, the suspend {0, true, true},
  // the first resume {1, true, false} and the second {2, true, false}. A wake-up that brings both
  // resume notices thus counts twice, and the lock outlasts the sleep.
  EXPECT_EQ(state_->borrow(), (DesktopState{2, true, false}));
}

TEST_F(DisplayListenerTest, ADesktopSwitchBumpsTheVersionAndTheInputDesktopAnswersTheSwitch) {
  auto listener = create();
  // Without the hook the switches below would publish nothing.
  ASSERT_TRUE(listener->switch_hook_installed());
  (void)state_->borrow_and_update();
  platform::set_input_desktop(false);
  EXPECT_FALSE(platform::is_input_desktop());
  EXPECT_EQ(state_->poll(), std::optional<bool>(true));
  // A switch changes neither the counter nor the lock or suspend flags. The value stays equal to
  // the default, and the news is the publication itself.
  EXPECT_EQ(state_->borrow(), DesktopState{});
  platform::set_input_desktop(true);
  EXPECT_TRUE(platform::is_input_desktop());
  EXPECT_EQ(state_->poll(), std::optional<bool>(true));
}

// Neither registration is essential: each refusal costs one warning, the second is still tried
// after the first fails, and display messages go on producing commands.
TEST_F(DisplayListenerTest, RefusedRegistrationsAreWarnedAboutAndTheListenerWorksOn) {
  testing::LogCapture log;
  std::vector<std::string> calls;
  auto events = std::make_unique<ScriptedSessionEvents>();
  events->refuse_session = true;
  events->refuse_hook = true;
  events->calls = &calls;
  auto listener = create(std::move(events));
  EXPECT_FALSE(listener->session_registered());
  EXPECT_FALSE(listener->switch_hook_installed());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning [tray] session notifications unavailable: access denied",
                                                   "warning [tray] desktop switch hook unavailable; polling input "
                                                   "desktop"}));
  EXPECT_EQ(listener->handle({platform::wm_displaychange, 0, 0}), ListenerAnswer::Default);
  EXPECT_EQ(command_kinds(), std::vector{display_changed});
  destroy_display_listener(std::move(listener));
  // Nothing registered, so nothing is undone.
  EXPECT_EQ(calls, (std::vector<std::string>{"register", "hook"}));
}

// Both undo calls fail in the fake, so seeing "unhook" after "unregister" proves that the first
// failure does not cut the teardown short.
TEST_F(DisplayListenerTest, TeardownUndoesEverythingIgnoringFailuresAndClosesTheState) {
  std::vector<std::string> calls;
  auto events = std::make_unique<ScriptedSessionEvents>();
  events->calls = &calls;
  auto listener = create(std::move(events));
  (void)state_->borrow_and_update();
  destroy_display_listener(std::move(listener));
  EXPECT_EQ(calls, (std::vector<std::string>{"register", "hook", "unregister", "unhook"}));
  EXPECT_EQ(state_->poll(), std::optional<bool>(false)); // closed, nothing newer
  // The listener held the only command sender.
  const auto closed = commands_->poll();
  // Two layers: the outer value says there is something to report, and the empty inner one says
  // that the channel is closed and not merely out of commands.
  ASSERT_TRUE(closed.has_value());
  EXPECT_FALSE(closed->has_value());
}

// The hook calls back into the listener, so it has to be gone before the listener is. False from
// poll() means closed with nothing newer, even after two switches.
TEST_F(DisplayListenerTest, ASwitchAfterTeardownPublishesNothing) {
  auto listener = create();
  destroy_display_listener(std::move(listener));
  platform::set_input_desktop(false);
  // Leaves the input desktop as true, because this state is held by the platform and not by the
  // destroyed listener.
  platform::set_input_desktop(true);
  EXPECT_EQ(state_->poll(), std::optional<bool>(false));
}

} // namespace
} // namespace tessaline::tray
