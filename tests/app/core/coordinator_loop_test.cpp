/*
 * Runs the coordinator's loop against fake transports, a fake desktop and a virtual clock, and
 * judges it by what comes out: pen frames and mouse records, the shared status, the timeline of
 * transport calls and the log. A test sets config, timings or failures on its rig before start(),
 * since the loop takes them up from there. It then waits for a transport's sink, feeds events or
 * commands, and moves the clock to the exact millisecond where something is due. State shared with
 * the running loop is read through copies or under its mutex. Checks that something happened once,
 * or not at all, are mostly made after shut_down(), when the loop can add nothing more.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "app/records/status_line.hpp"
#include "tests/app/core/coordinator_harness.hpp"
#include "tests/support/log_capture.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::core {
namespace {

using protocol::EventType;
using testing::CoordinatorRig;

// Tests one bit, as a frame can carry several pointer flags at once. Both helpers also serve as
// predicates for the searches and counts over recorded frames.
bool is_up(const platform::PenFrame& frame) { return (frame.pointer_flags & platform::POINTER_FLAG_UP) != 0; }
bool is_down(const platform::PenFrame& frame) { return (frame.pointer_flags & platform::POINTER_FLAG_DOWN) != 0; }

TEST(CoordinatorLoop, UsbStrokeLandsAndTheStatusShowsTheIpad) {
  CoordinatorRig rig;
  rig.start();
  // An event needs a sink to go into, so the test ends here if the cable link was never given one.
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 0.5F, 0.5F));
  rig.usb_event(CoordinatorRig::pen(EventType::Move, 0.25F, 0.25F));
  rig.usb_event(CoordinatorRig::pen(EventType::TipUp, 0.25F, 0.25F));
  // Waits for the lift and not merely for some frame: once the last frame is an up, the whole
  // stroke has arrived and the copy taken below is complete.
  ASSERT_TRUE(rig.holds([&] {
    const auto frames = rig.pen_frames();
    return !frames.empty() && is_up(frames.back());
  }));
  const auto frames = rig.pen_frames();
  // Searches for the first contact instead of taking the first frame, so the check does not depend
  // on what the loop sends before the pen touches.
  const auto down = std::find_if(frames.begin(), frames.end(), is_down);
  ASSERT_NE(down, frames.end());
  // The expected point comes from the injector's own mapping onto a 1920 by 1080 display at the
  // origin, so the test and the loop round the same way.
  const auto expected = injector::map_absolute(injector::Mapping{{}, {}, {0, 0, 1920, 1080}}, 0.5, 0.5);
  EXPECT_EQ(down->x, expected->x);
  EXPECT_EQ(down->y, expected->y);
  EXPECT_GT(down->pressure, 0u);
  const auto status = rig.status_copy();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.device_name, "iPad (USB)");
  EXPECT_EQ(status.transport, records::TransportKind::Usb);
  // The active area went to the iPad when it connected.
  EXPECT_FALSE(rig.usb->published.empty());
  ASSERT_TRUE(rig.shut_down());
  EXPECT_TRUE(rig.acknowledged);
}

TEST(CoordinatorLoop, ShutdownMidStrokeLiftsThePenBeforeAnyTransportStops) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 0.5F, 0.5F));
  rig.usb_event(CoordinatorRig::pen(EventType::Move, 0.6F, 0.5F));
  // Two frames with the last one not an up prove that the pen is still in contact when the
  // shutdown begins. Without this wait the shutdown could come before the stroke and there would
  // be nothing to lift.
  ASSERT_TRUE(rig.holds([&] {
    const auto frames = rig.pen_frames();
    return frames.size() >= 2 && !is_up(frames.back());
  }));
  ASSERT_TRUE(rig.shut_down());
  EXPECT_TRUE(rig.acknowledged);

  const auto frames = rig.pen_frames();
  ASSERT_FALSE(frames.empty());
  const auto up = std::find_if(frames.begin(), frames.end(), is_up);
  ASSERT_NE(up, frames.end()) << "the cut stroke was never lifted";
  // Lifting is not enough: the pen device created on the desktop must be given back as well.
  EXPECT_EQ(rig.desktop->live_pen_devices(), 0u);

  // Everything the desktop received was already there when the cable transport stopped, and the links stopped in
  // order: USB, then Bluetooth.
  const auto entries = rig.timeline->entries();
  // The final number of inputs is put into the text of the entry that the fake cable wrote at its
  // stop. With 3 inputs at the stop and a lift sent afterwards, the total would be 4, and no entry
  // "usb stop after 4 inputs" would be found.
  const auto records = rig.desktop->records().size();
  EXPECT_NE(rig.timeline->index_of("usb stop after " + std::to_string(records) + " inputs"), -1);
  // A Bluetooth link that was never stopped gives -1 here, and that fails the comparison too.
  EXPECT_LT(rig.timeline->index_of("usb stop"), rig.timeline->index_of("bluetooth stop"));
  // The snapshot is shared with the coordinator, so its flag is read under its mutex. A regular
  // shutdown takes the published status away.
  std::lock_guard hold(rig.snapshot->mutex);
  EXPECT_TRUE(rig.snapshot->removed);
}

TEST(CoordinatorLoop, UsbStartFailureEndsTheCoordinatorWithItsError) {
  CoordinatorRig rig;
  // Must be set before start(), because the coordinator starts the cable by itself on the way up.
  rig.usb->start_error = "usbmuxd unreachable";
  rig.start();
  // No shutdown is requested: the failed start has to end the coordinator, and the transport's
  // message must come through word for word.
  const auto result = rig.wait_result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "usbmuxd unreachable");
}

TEST(CoordinatorLoop, UpdateRestartWithoutCommitmentKeepsInputOff) {
  CoordinatorRig rig;
  auto barrier = make_update_startup_barrier();
  // The coordinator's half of the barrier moves into the rig, while the tray's half stays here so
  // that the test can play the tray.
  rig.start(std::move(barrier.coordinator));
  // try_recv does not wait, so the report must already be there when start() returns. The
  // coordinator reports that it has come up before it has any commitment; otherwise each side
  // would wait for the other.
  EXPECT_TRUE(barrier.tray.startup_finished.try_recv().has_value());
  // The commitment is awaited for 60 s; until the last instant nothing is stopped and no input is taken.
  rig.advance(std::chrono::milliseconds(59'999));
  EXPECT_FALSE(rig.ended());
  EXPECT_EQ(rig.timeline->index_of("usb stop"), -1);
  rig.advance(std::chrono::milliseconds(1));
  // The coordinator ends on its own at 59,999 + 1 = 60,000 ms, with no shutdown request from the
  // test.
  ASSERT_TRUE(rig.ended());
  const auto result = rig.wait_result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "update startup was not committed; input stayed suspended");
  // Giving up still goes through the teardown: the cable is stopped and the status snapshot
  // removed, just as after a regular shutdown.
  EXPECT_NE(rig.timeline->index_of("usb stop"), -1);
  std::lock_guard hold(rig.snapshot->mutex);
  EXPECT_TRUE(rig.snapshot->removed);
}

TEST(CoordinatorLoop, UpdateRestartWithCommitmentRuns) {
  CoordinatorRig rig;
  auto barrier = make_update_startup_barrier();
  // The commitment is sent before the start and waits in the channel, so the coordinator finds it
  // at once and the test never has to move the clock.
  ASSERT_EQ(barrier.tray.commitment.try_send(Signal{}), channels::TrySend::Sent);
  rig.start(std::move(barrier.coordinator));
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().connected; }));
  EXPECT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, WithoutATrustStorePathTrustLastsForThisRunAndUsbStillWorks) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  // Makes the lookup of the trust file's path fail. The coordinator must carry on with trust held
  // in memory instead of ending with this error.
  rig.trust_path_result = Error{"USERPROFILE is unavailable"};
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().connected; }));
  ASSERT_TRUE(rig.shut_down());
  // The log is read after the shutdown, when the coordinator adds no more lines. The warning has
  // to carry the cause at its end, so the lookup's own message is part of the expected text.
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning [trust] persistent Bluetooth trust is unavailable; USB remains active and Bluetooth "
                      "trust will last only for this run: USERPROFILE is unavailable"),
            lines.end());
  // Trust for this run must leave no file behind at the place where the rig would otherwise keep
  // it.
  EXPECT_FALSE(std::filesystem::exists(rig.trust_path));
}

TEST(CoordinatorLoop, DisplayChangeWhileThePenIsDownLiftsItFirst) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 0.5F, 0.5F));
  ASSERT_TRUE(rig.holds([&] { return !rig.pen_frames().empty(); }));
  // This count doubles as an index: with one frame so far, frames[1] is the first one sent after
  // the display change.
  const auto before = rig.pen_frames().size();
  {
    // The coordinator reads this list from its own side, so the change is made under the mutex.
    // The block ends before the command is sent, which leaves the mutex free for the re-read.
    std::lock_guard hold(rig.displays->mutex);
    rig.displays->rects = {{0, 0, 2560, 1440}};
  }
  // The display list and the desktop's virtual screen are both changed before the command goes
  // out, so the mapping is never rebuilt from one new and one old size.
  rig.desktop->set_virtual_screen({0, 0, 2560, 1440});
  rig.send(CoordinatorCommand{CoordinatorCommand::DisplayChanged{}});
  ASSERT_TRUE(rig.holds([&] { return rig.pen_frames().size() > before; }));
  const auto frames = rig.pen_frames();
  EXPECT_TRUE(is_up(frames[before])) << "the first input after the change must lift the pen";
  // A new stroke maps onto the new display.
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 1.0F, 1.0F));
  ASSERT_TRUE(rig.holds([&] {
    const auto all = rig.pen_frames();
    // Two down flags in all, one for each stroke: the cut stroke must not be resumed with a
    // contact of its own.
    return std::count_if(all.begin(), all.end(), is_down) == 2;
  }));
  const auto all = rig.pen_frames();
  // Starts one past the first contact to find the second. The wait above has shown that there are
  // two, so the step past the first stays inside the list.
  const auto second = std::find_if(std::find_if(all.begin(), all.end(), is_down) + 1, all.end(), is_down);
  // A coordinate of 1.0 maps to the last pixel and not one beyond it: 2560 - 1 = 2559 and 1440 - 1
  // = 1439. The old display would have given 1919 and 1079.
  EXPECT_EQ(second->x, 2559);
  EXPECT_EQ(second->y, 1439);
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "info [display] immediate display/DPI change applied; input "
                       "mapping rebuilt"),
            1);
}

TEST(CoordinatorLoop, ControlInboxIsReadAtOnceAndLeavesTheSlowTickWhereItWas) {
  CoordinatorRig rig;
  // A long period separates the two causes of a poll. Slow ticks are due at 0 s and 30 s, the
  // request comes at 10 s, 10 + 19 = 29 s is still quiet, and the next second brings the third
  // poll. Had the request restarted the period, that poll would come at 40 s.
  rig.timings.slow_tick = std::chrono::seconds(30);
  rig.start();
  // The first slow tick is due at start.
  ASSERT_TRUE(rig.holds([&] { return rig.inbox_polls->load() == 1; }));
  rig.advance(std::chrono::seconds(10));
  rig.send(CoordinatorCommand{CoordinatorCommand::ControlInbox{}});
  EXPECT_TRUE(rig.holds([&] { return rig.inbox_polls->load() == 2; }));
  // The next slow tick still comes 30 s after the first, not 30 s after the request.
  rig.advance(std::chrono::seconds(19));
  EXPECT_EQ(rig.inbox_polls->load(), 2);
  rig.advance(std::chrono::seconds(1));
  EXPECT_EQ(rig.inbox_polls->load(), 3);
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, SlowTickComesAtTheStartAndEvery500Milliseconds) {
  CoordinatorRig rig;
  rig.start();
  // The first poll needs no movement of the clock.
  EXPECT_EQ(rig.inbox_polls->load(), 1);
  // tick is the poll count to be reached. For tick 2 the count is still 1 at 499 ms and becomes 2
  // at 500 ms; for tick 3 it is still 2 at 999 ms and becomes 3 at 1,000 ms. Checking both sides
  // catches a tick that is early as well as one that is late.
  for (int tick = 2; tick <= 3; ++tick) {
    rig.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(rig.inbox_polls->load(), tick - 1);
    rig.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.inbox_polls->load(), tick);
  }
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, SlowTicksMissedWhileTheLoopWasHeldUpComeOnceAndThePeriodStartsAgain) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_EQ(rig.inbox_polls->load(), 1);
  // The clock jumps three and a half periods with nothing run on the way, as when the loop was held up.
  rig.virtual_clock.advance(std::chrono::milliseconds(1'750));
  rig.settle();
  EXPECT_EQ(rig.inbox_polls->load(), 2);
  // The next tick is a whole period after the late one, not on the old schedule (which would be 250 ms away).
  rig.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(rig.inbox_polls->load(), 2);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.inbox_polls->load(), 3);
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, DisplayTickReEnumeratesTheDisplaysEveryFiveSeconds) {
  CoordinatorRig rig;
  // The loop raises this counter while the test looks at it, so each reading takes the mutex.
  const auto reads = [&] {
    std::lock_guard hold(rig.displays->mutex);
    return rig.displays->reads;
  };
  rig.start();
  // Start-up reads the displays too. The count is taken as a baseline so that the test pins the
  // period and not how often start-up reads.
  const int at_start = reads();
  rig.advance(std::chrono::milliseconds(4'999));
  EXPECT_EQ(reads(), at_start);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(reads(), at_start + 1);
  // Runs from 5,000 to 9,999 ms, where nothing may be due yet. The second read belongs to 10,000
  // ms, which shows that the tick repeats and is not a single delayed read.
  rig.advance(std::chrono::milliseconds(4'999));
  EXPECT_EQ(reads(), at_start + 1);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(reads(), at_start + 2);
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, PencilModeInForceOnlyWritesTheStatus) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  // The configuration says Absolute while the status below is made to say Relative. This
  // disagreement is what makes the first command visible: it asks for the mode already in force,
  // yet has to correct the status.
  rig.config.pencil_mapping = config::PencilMapping::Absolute;
  {
    // The outer dereference opens the result of taking the lock, the inner one reaches the status
    // behind the guard. The block drops the guard before the start, since the coordinator needs
    // the same lock.
    auto guard = records::lock_status(*rig.status);
    (*guard)->pencil_mapping = config::PencilMapping::Relative;
  }
  rig.start();
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Absolute}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Absolute; }));
  // This one differs from the mode in force, so it is a real switch and the one that may write the
  // log line.
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Relative}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Relative; }));
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  // Two commands were sent but one line is expected. A line for the first command, which changed
  // nothing in force, would make it two.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("[tray] switched Pencil mode") != line.npos; }),
      1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [tray] switched Pencil mode → Relative"), lines.end());
}

// Builds a row for the list of discovered devices. The name is the same for all rows, so a test
// can tell them apart by id alone.
records::DeviceEntry listed_device(std::string id, bool trusted, bool busy) {
  records::DeviceEntry entry;
  entry.id = std::move(id);
  entry.name = "iPad";
  entry.trusted = trusted;
  entry.busy = busy;
  return entry;
}

TEST(CoordinatorLoop, TwoTraySelectionsBeforeTheLoopActsCarryOutOnlyTheSecond) {
  CoordinatorRig rig;
  rig.start();
  // The rows are written straight into the status record, because that is where the coordinator
  // looks up a tray choice. A choice with no row there would be dropped, and the test would have
  // nothing to observe.
  if (auto status = records::lock_status(*rig.status))
    (*status)->discovered_devices = {listed_device("ble:first", true, false), listed_device("ble:second", true, false)};
  rig.send(CoordinatorCommand{CoordinatorCommand::SelectDevice{records::RequestTime{}, "ble:first"}});
  rig.send(CoordinatorCommand{CoordinatorCommand::SelectDevice{records::RequestTime{}, "ble:second"}});
  rig.settle();
  // Both commands are taken at once; the request is carried out on the fast tick, 30 ms after the start.
  rig.advance(std::chrono::milliseconds(29));
  EXPECT_EQ(rig.timeline->index_of("bluetooth select ble:second"), -1);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_NE(rig.timeline->index_of("bluetooth select ble:second"), -1);
  ASSERT_TRUE(rig.shut_down());
  // Looked up after the shutdown, so a first choice that was merely carried out late would be
  // found as well.
  EXPECT_EQ(rig.timeline->index_of("bluetooth select ble:first"), -1);
}

// The tray's choices are looked up in the record and pass the same check as a choice in the settings window.
TEST(CoordinatorLoop, TrayChoicesStartOnlyWhatMayConnectNow) {
  // The first row is not trusted and still starts, so what counts for a tray choice is being
  // listed and not held by another computer. In the two reconnect rows the select value is left
  // empty and is not sent.
  const struct {
    const char* name;
    std::vector<records::DeviceEntry> discovered;
    std::optional<std::string> reconnect_target;
    CoordinatorCommand::SelectDevice select; // device_id none with `reconnect`: ReconnectLast
    bool reconnect;
    const char* selected; // the timeline entry, or null for none
  } cases[] = {
      {"a listed iPad", {listed_device("ble:A", false, false)}, std::nullopt, {{}, "ble:A"}, false, "ble:A"},
      {"an iPad not listed", {listed_device("ble:A", false, false)}, std::nullopt, {{}, "ble:B"}, false, nullptr},
      {"an iPad another computer holds",
       {listed_device("ble:A", false, true)},
       std::nullopt,
       {{}, "ble:A"},
       false,
       nullptr},
      {"the reconnect target", {listed_device("ble:A", true, false)}, "ble:A", {}, true, "ble:A"},
      {"no reconnect target", {listed_device("ble:A", true, false)}, std::nullopt, {}, true, nullptr},
  };
  // A new rig for each row gives an empty timeline, so the count of selections below belongs to
  // that row alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorRig rig;
    rig.start();
    if (auto status = records::lock_status(*rig.status)) {
      (*status)->discovered_devices = c.discovered;
      (*status)->reconnect_target = c.reconnect_target;
    }
    if (c.reconnect)
      rig.send(CoordinatorCommand{CoordinatorCommand::ReconnectLast{records::RequestTime{}}});
    else
      rig.send(CoordinatorCommand{c.select});
    rig.settle();
    // Taking the command does not start anything yet; 30 ms reaches the fast tick that carries the
    // request out. Without this step the refused rows would pass for the wrong reason.
    rig.advance(std::chrono::milliseconds(30));
    ASSERT_TRUE(rig.shut_down());
    const auto entries = rig.timeline->entries();
    // Counts selections of whatever id, so a refused choice that started some other iPad would be
    // noticed. The exact id is checked separately below.
    const auto selections = std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
      return entry.starts_with("bluetooth select ");
    });
    EXPECT_EQ(selections, c.selected ? 1 : 0);
    if (c.selected) {
      EXPECT_NE(rig.timeline->index_of(std::string("bluetooth select ") + c.selected), -1);
    }
    EXPECT_EQ(rig.timeline->index_of("bluetooth clear selection"), -1) << "no choice is a Disconnect";
  }
}

TEST(CoordinatorLoop, TrayDisconnectEndsTheShownConnectionAndNothingElse) {
  CoordinatorRig rig;
  rig.start();
  // A selection without a device id is the tray's Disconnect. With no connection shown it must do
  // nothing, even after the fast tick has passed.
  rig.send(CoordinatorCommand{CoordinatorCommand::SelectDevice{records::RequestTime{}, std::nullopt}});
  rig.settle();
  rig.advance(std::chrono::milliseconds(30));
  EXPECT_EQ(rig.timeline->index_of("bluetooth clear selection"), -1) << "nothing was connected";
  ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
  rig.bluetooth_event(CoordinatorRig::connected("Studio iPad"));
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().connected; }));
  rig.send(CoordinatorCommand{CoordinatorCommand::SelectDevice{records::RequestTime{}, std::nullopt}});
  rig.settle();
  rig.advance(std::chrono::milliseconds(30));
  EXPECT_NE(rig.timeline->index_of("bluetooth clear selection"), -1);
  ASSERT_TRUE(rig.shut_down());
  const auto entries = rig.timeline->entries();
  // One entry from two requests: the early Disconnect was neither carried out nor kept for the
  // connection that came later.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "bluetooth clear selection"), 1);
}

// The cable session the user ended leaves no current link behind: a Bluetooth iPad that connects next is a fresh
// connection, not a switch from the cable, and the stroke the cable held is let go once.
TEST(CoordinatorLoop, TrayDisconnectOfTheCableLeavesNoCurrentLink) {
  CoordinatorRig rig;
  // Leaves the cable connected and its pen in contact, which gives the Disconnect below a stroke
  // to let go.
  ASSERT_TRUE(rig.start_with_a_cable_stroke());
  rig.send(CoordinatorCommand{CoordinatorCommand::SelectDevice{records::RequestTime{}, std::nullopt}});
  rig.settle();
  rig.advance(std::chrono::milliseconds(30));
  ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().connected; }));
  const auto frames = rig.pen_frames();
  // The frames were copied after the status showed the end of the connection, so the lift must
  // already be among them, and just one.
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), is_up), 1);
  rig.bluetooth_event(CoordinatorRig::connected("Studio iPad"));
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().transport == records::TransportKind::Bluetooth; }));
  EXPECT_FALSE(rig.status_copy().transport_notice.has_value()) << "the ended cable was still the current link";
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, ApplyUpdateIsAnsweredAndAnAnswerNobodyTakesIsARefusal) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  rig.start();
  {
    // A oneshot channel carries one answer: the reply half travels with the command and the other
    // half stays here to receive it.
    auto [reply, replied] = channels::oneshot<Signal>();
    { auto gone = std::move(replied); } // the tray stopped waiting
    rig.send(CoordinatorCommand{CoordinatorCommand::ApplyUpdate{std::move(reply)}});
    // Lets the loop meet the closed channel before the next command is sent, so that command
    // really tests whether it went on.
    rig.settle();
  }
  // Still running: the next command is carried out.
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Relative}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Relative; }));
  EXPECT_FALSE(rig.ended());
  // A new channel whose receiving half stays alive this time, so the answer can be delivered and
  // the hand-over goes ahead.
  auto [reply, replied] = channels::oneshot<Signal>();
  rig.send(CoordinatorCommand{CoordinatorCommand::ApplyUpdate{std::move(reply)}});
  ASSERT_TRUE(rig.holds([&] { return replied.poll().has_value(); }));
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "info [update] the tray gave up on the update hand-over; the receiver keeps running"),
            lines.end());
  // Both outcomes are in the one log, the refusal from the first request and the hand-over from
  // the second. Neither request spoiled the other.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [update] handing the installation over to the updater"),
            lines.end());
}

TEST(CoordinatorLoop, StopUsbStopsTheCableAndTheLoopGoesOn) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.send(CoordinatorCommand{CoordinatorCommand::StopUsb{}});
  ASSERT_TRUE(rig.holds([&] { return rig.timeline->index_of("usb stop") != -1; }));
  // Serves as a sign of life: a mode change shows in the status without needing a transport, so it
  // proves that the loop still takes commands with the cable stopped.
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Relative}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Relative; }));
  ASSERT_TRUE(rig.shut_down());
  // Read after the shutdown, which stops the links too. It must notice that the cable is already
  // stopped and not stop it again.
  const auto entries = rig.timeline->entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "usb stop"), 1) << "the cable is stopped once";
}

// Samples the cable sent that the loop had not taken yet when its session was stopped go with the session: none
// of them is injected after the stop, whichever the loop looked at first.
TEST(CoordinatorLoop, CableSamplesStillQueuedAtItsStopAreNotInjectedAfterIt) {
  CoordinatorRig rig;
  ASSERT_TRUE(rig.start_with_a_cable_stroke());
  // The stop and a burst of samples are all waiting when the loop next looks.
  rig.send(CoordinatorCommand{CoordinatorCommand::StopUsb{}});
  // Eight moves with x from 0.52 to 0.66. Each emit has to succeed, because a sample refused by
  // the sink would never be queued, and the check below would then prove nothing.
  for (int i = 1; i <= 8; ++i)
    ASSERT_TRUE(
        rig.usb->emit(CoordinatorRig::pen(protocol::EventType::Move, 0.5F + 0.02F * static_cast<float>(i), 0.5F)));
  rig.settle();
  ASSERT_NE(rig.timeline->index_of("usb stop"), -1);
  // The fake notes how many inputs the desktop had when the cable stopped.
  const auto at_stop = "usb stop after " + std::to_string(rig.desktop->records().size()) + " inputs";
  EXPECT_NE(rig.timeline->index_of(at_stop), -1) << "a sample of the stopped session was injected after its stop";
  ASSERT_TRUE(rig.shut_down());
}

// The cable session the user ended and then picked again gets a channel of its own, and the loop hears it: its
// samples land without anything else waking the loop.
TEST(CoordinatorLoop, ACableSessionEndedAndPickedAgainDeliversItsSamples) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  // The same id is used for the attachment and for the later selection, which is how the second
  // request finds this cable.
  const std::string cable_id(64, 'a');
  rig.usb_event(transport::TransportEvent{
      transport::TransportEvent::DeviceAttached{{cable_id, "usb:1", "iPad (USB-C)", std::nullopt, 1}}});
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().connected; }));
  // Puts a request where the control inbox will find it, under the mutex it shares with the loop.
  // Nothing wakes the loop for it; the request is taken on a slow tick, hence the 500 ms after
  // each call.
  const auto leave = [&](records::ControlCommand command) {
    std::lock_guard hold(rig.inbox_requests->mutex);
    rig.inbox_requests->waiting.push_back(records::ControlRequest{records::RequestTime{}, std::move(command)});
  };

  // The request names the connection revision it was made for, so it is read from the status at
  // this moment.
  leave(records::command::DisconnectForRevision{rig.status_copy().connection_revision});
  rig.advance(std::chrono::milliseconds(500));
  ASSERT_FALSE(rig.usb->has_sink()) << "the cable session did not end";
  // The revision is read again and not reused, as ending the session may have changed it and a
  // request for an outdated revision need not be honoured.
  leave(records::command::SelectForRevision{cable_id, rig.status_copy().connection_revision});
  rig.advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(rig.usb->has_sink()) << "the cable was not started again";

  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  const auto before = rig.pen_frames().size();
  rig.usb_event(CoordinatorRig::pen(protocol::EventType::TipDown, 0.5F, 0.5F));
  // There is deliberately no wait and no clock step between the event and this check. The sample
  // itself has to wake the loop through the new session's channel; a loop still listening to the
  // old channel would add no frame.
  EXPECT_GT(rig.pen_frames().size(), before);
  ASSERT_TRUE(rig.shut_down());
  const auto entries = rig.timeline->entries();
  // One start when the coordinator came up and one for the cable picked again.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "usb start"), 2);
}

} // namespace
} // namespace tessaline::core

namespace tessaline::core {
namespace {

TEST(CoordinatorLoop, ShutdownWhileAFingerDrawsReleasesTheButtonBeforeAnyTransportStops) {
  CoordinatorRig rig;
  // The clutch has to be switched on and given its key before the start, so that it is in force
  // when the touch begins.
  rig.config.draw_clutch_enabled = true;
  rig.config.draw_clutch_key = "LeftShift";
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  protocol::PenEvent touch;
  touch.event_type = protocol::EventType::TipDown;
  touch.x = 0.5F;
  touch.y = 0.5F;
  touch.flags = 0x00; // a finger
  rig.usb_event(transport::TransportEvent{transport::TransportEvent::Pen{touch}});
  // Picks the mouse records out of the desktop's mixed record list and keeps their order, so the
  // last element is the last thing done to the button.
  const auto mouse_flags = [&] {
    std::vector<std::uint32_t> flags;
    for (const auto& record : rig.desktop->records())
      if (const auto* input = std::get_if<platform::MouseInput>(&record))
        flags.push_back(input->flags);
    return flags;
  };
  // The finger moves the cursor; holding the clutch key during the touch presses the button there.
  ASSERT_TRUE(rig.holds([&] {
    const auto records = rig.desktop->records();
    return std::any_of(records.begin(), records.end(), [](const auto& record) {
      return std::holds_alternative<platform::CursorRecord>(record) ||
             std::holds_alternative<platform::MouseInput>(record);
    });
  }));
  rig.desktop->press_key(0xA0, true); // LeftShift, through the clutch's keyboard hook
  // Any left-down among the records will do, since moves may follow it before the test looks.
  const auto pressed = [&] {
    const auto flags = mouse_flags();
    return std::any_of(flags.begin(), flags.end(),
                       [](std::uint32_t f) { return (f & platform::MOUSEEVENTF_LEFTDOWN) != 0; });
  };
  ASSERT_TRUE(rig.holds(pressed)) << "the clutch drawing never pressed the button";
  ASSERT_TRUE(rig.shut_down());
  const auto flags = mouse_flags();
  ASSERT_FALSE(flags.empty());
  // The last mouse record is the one that counts: a release followed by another press would leave
  // the button held on the desktop.
  EXPECT_NE(flags.back() & platform::MOUSEEVENTF_LEFTUP, 0u) << "the held button must be let go";
  // Same comparison as for the pen: the total after the shutdown must equal the number noted at
  // the cable's stop, so the release is among the inputs sent before it.
  const auto records = rig.desktop->records().size();
  EXPECT_NE(rig.timeline->index_of("usb stop after " + std::to_string(records) + " inputs"), -1)
      << "the release reached the desktop before the cable stopped";
}

TEST(CoordinatorLoop, ChangedConfigFileIsAppliedWithoutRestart) {
  ::tessaline::testing::LogCapture log;
  // Reading the file takes the configuration mutex and the observation section: this test's own, never the ones
  // a running receiver holds.
  const ::tessaline::testing::PrivateRuntimeFolder runtime;
  CoordinatorRig rig;
  // Has to be set before the start, as does writing the first version of the file, so that the
  // later rewrite is a change to a file already known.
  rig.watch_config_file = true;
  const auto folder = rig.scratch.path() / ".tessaline";
  std::filesystem::create_directories(folder);
  {
    // The stream lives in its own block, so the file is flushed and closed before the coordinator
    // reads it.
    std::ofstream out(folder / "config.toml");
    out << "gamma = 1.0\n";
  }
  rig.start();
  rig.advance(std::chrono::milliseconds(500));
  ASSERT_EQ(rig.inbox_polls->load(), 2) << "a slow tick at the start and one 500 ms later";
  {
    std::ofstream out(folder / "config.toml", std::ios::trunc);
    out << "pencil_mapping = \"Relative\"\ngamma = 1.5\n";
  }
  // Moves the write time 5 s ahead. Two writes in quick succession can get the same time stamp on
  // a coarse file system, and the rewrite could then pass for the old version.
  std::filesystem::last_write_time(folder / "config.toml",
                                   std::filesystem::last_write_time(folder / "config.toml") + std::chrono::seconds(5));
  // Three more slow ticks take the poll count from 2 to 5. The test asks that the change is in
  // force by then and does not pin which of the ticks applied it.
  rig.advance(std::chrono::milliseconds(3 * 500));
  EXPECT_EQ(rig.inbox_polls->load(), 5);
  EXPECT_EQ(rig.status_copy().pencil_mapping, config::PencilMapping::Relative) << "the tray shows the file's mode";
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [config] applied settings without restart"), lines.end());
}

// The settings window pokes the receiver after saving a setting: the file is applied then, not a slow tick later.
TEST(CoordinatorLoop, ControlInboxAppliesAChangedConfigFileAtOnce) {
  const ::tessaline::testing::PrivateRuntimeFolder runtime;
  CoordinatorRig rig;
  rig.watch_config_file = true;
  // The clock is never moved in this test, and with a 30 s period no tick could fall due anyway.
  // What applies the file must therefore be the command.
  rig.timings.slow_tick = std::chrono::seconds(30);
  const auto folder = rig.scratch.path() / ".tessaline";
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "config.toml");
    out << "gamma = 1.0\n";
  }
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.inbox_polls->load() == 1; }));
  {
    std::ofstream out(folder / "config.toml", std::ios::trunc);
    out << "pencil_mapping = \"Relative\"\n";
  }
  std::filesystem::last_write_time(folder / "config.toml",
                                   std::filesystem::last_write_time(folder / "config.toml") + std::chrono::seconds(5));
  rig.send(CoordinatorCommand{CoordinatorCommand::ControlInbox{}});
  EXPECT_TRUE(rig.holds([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Relative; }))
      << "the poke applies the saved file";
  // One poll at the start and one for the command make 2.
  EXPECT_EQ(rig.inbox_polls->load(), 2) << "no slow tick came meanwhile";
  ASSERT_TRUE(rig.shut_down());
}

} // namespace
} // namespace tessaline::core

namespace tessaline::core {
namespace {

using testing::CoordinatorRig;

TEST(CoordinatorLinks, CablePulledMidStrokeLiftsThePenOnce) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(protocol::EventType::TipDown, 0.5F, 0.5F));
  rig.usb_event(CoordinatorRig::pen(protocol::EventType::Move, 0.6F, 0.5F));
  // Both samples must be on the desktop before the link is lost, so that there is a stroke to cut.
  ASSERT_TRUE(rig.holds([&] { return rig.pen_frames().size() >= 2; }));
  rig.usb_event(transport::TransportEvent{transport::TransportEvent::LinkLost{}});
  ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().connected; }));
  // Takes a new copy of the frames at each call, so the same count can be repeated after the
  // shutdown.
  const auto count_lifts = [&] {
    const auto frames = rig.pen_frames();
    return std::count_if(frames.begin(), frames.end(), is_up);
  };
  // One lift, no more: a second would reach the desktop as input for a stroke that has already
  // ended.
  EXPECT_EQ(count_lifts(), 1);
  const auto status = rig.status_copy();
  EXPECT_EQ(status.connection_state, records::ConnectionState::disconnected());
  EXPECT_FALSE(status.transport.has_value());
  // A second loss and the shutdown find nothing more to let go.
  rig.usb_event(transport::TransportEvent{transport::TransportEvent::LinkLost{}});
  ASSERT_TRUE(rig.shut_down());
  EXPECT_EQ(count_lifts(), 1);
  EXPECT_EQ(rig.desktop->live_pen_devices(), 0u);
}

// The Bluetooth worker tells of a session's end only by its next state: whichever it is, the stroke is let go once,
// the iPads around stay listed, and Bluetooth is no longer the current link, so another link connects as a fresh
// connection, not as a switch.
TEST(CoordinatorLinks, TheBluetoothWorkersNextStateEndsItsConnection) {
  using Event = transport::TransportEvent;
  // A failure, a return to waiting and a full stop all have to end the session in the same way.
  // The text goes with the state and is empty for the two that are not errors.
  for (const auto& [next, text] :
       {std::pair{transport::LinkState::Problem, "Bluetooth peer activity timed out"},
        std::pair{transport::LinkState::Ready, ""}, std::pair{transport::LinkState::Idle, ""}}) {
    SCOPED_TRACE(std::string("next state ") + std::to_string(static_cast<int>(next)));
    CoordinatorRig rig;
    rig.start();
    // This test speaks over both links, so both need their sinks before the first event.
    ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink() && rig.bluetooth->has_sink(); }));
    // The list comes before the connection, so the row is already there when the session ends, and
    // the check below can tell that it was kept.
    rig.bluetooth_event(Event{Event::DeviceList{{{"ble:A1B2C3D4E5F6", "Ann's iPad", true, std::nullopt}}}});
    rig.bluetooth_event(CoordinatorRig::connected("Ann's iPad"));
    rig.bluetooth_event(CoordinatorRig::pen(protocol::EventType::TipDown, 0.5F, 0.5F));
    rig.bluetooth_event(CoordinatorRig::pen(protocol::EventType::Move, 0.6F, 0.5F));
    ASSERT_TRUE(rig.holds([&] { return rig.pen_frames().size() >= 2; }));
    rig.bluetooth_event(Event{Event::State{next, text}});
    ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().connected; }));
    const auto count_lifts = [&] {
      const auto frames = rig.pen_frames();
      return std::count_if(frames.begin(), frames.end(), is_up);
    };
    EXPECT_EQ(count_lifts(), 1);
    EXPECT_FALSE(rig.status_copy().device_name);
    // The iPad is still around and can be picked again at once.
    const auto listed = rig.status_copy().discovered_devices;
    // The row must survive the end of the session with its id unchanged, as the id is what a new
    // choice refers to.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "ble:A1B2C3D4E5F6");

    rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
    ASSERT_TRUE(rig.holds([&] { return rig.status_copy().transport == records::TransportKind::Usb; }));
    EXPECT_FALSE(rig.status_copy().transport_notice.has_value()) << "no link was current to switch from";
    ASSERT_TRUE(rig.shut_down());
    // Counted again after the cable connected and the rig shut down: neither step may lift the
    // ended stroke a second time.
    EXPECT_EQ(count_lifts(), 1);
  }
}

// The cable's part of the status follows the cable transport: its iPad, the probe while a tunnel waits for the
// app, its error (added to the status line, not shown as a connection error a second time) and its departure.
TEST(CoordinatorLinks, CableEventsFillTheCablePartOfTheStatus) {
  using Event = transport::TransportEvent;
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  // An attachment without a session: the iPad is plugged in, but no connection has been made yet.
  const Event::UsbAttachment cable{std::string(64, 'e'), "usb:7", "iPad (USB-C)", std::nullopt, 1};
  rig.usb_event(Event{Event::DeviceAttached{cable}});
  rig.usb_event(Event{Event::State{transport::LinkState::Connecting, ""}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().usb_probing; }));
  auto status = rig.status_copy();
  ASSERT_TRUE(status.usb_attachment);
  // The record is compared as a whole, so a wrong value in a field that the test does not name
  // would fail too.
  EXPECT_EQ(*status.usb_attachment, (records::UsbAttachment{cable.attachment_id, cable.attachment_id, cable.name, false,
                                                            records::WiredState::Connecting}));

  const std::string failure = "USB handshake: Bad handshake from iPad";
  // The order matters: the tunnel goes, the transport is ready again and then reports its problem.
  // The wired state checked below comes from the return to ready, and the later problem must add
  // its text without replacing that state.
  rig.usb_event(Event{Event::LinkLost{}});
  rig.usb_event(Event{Event::State{transport::LinkState::Ready, ""}});
  rig.usb_event(Event{Event::State{transport::LinkState::Problem, failure}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().usb_error == failure; }));
  status = rig.status_copy();
  EXPECT_FALSE(status.usb_probing);
  EXPECT_EQ(status.usb_attachment->state, records::WiredState::WaitingForApp);
  // The cable's error lives in usb_error alone. Were it also stored as the connection's error, the
  // status line would be at risk of showing it twice.
  EXPECT_NE(status.connection_state.kind, records::ConnectionState::Kind::Error);
  EXPECT_FALSE(status.connection_error);
  // The whole line is compared: the plain state, a dash and the error text once.
  EXPECT_EQ(records::status_line(status, records::UiLanguage::English), "Not connected \u2014 " + failure);

  rig.usb_event(Event{Event::DeviceDetached{}});
  ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().usb_attachment; }));
  // The error belongs to the cable, so it goes when the cable does and cannot linger in the status
  // line.
  EXPECT_FALSE(rig.status_copy().usb_error);
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLinks, BluetoothConnectingDuringAUsbStrokeWaitsForTheLiftThenNamesTheSwitch) {
  CoordinatorRig rig;
  ASSERT_TRUE(rig.start_with_a_cable_stroke());
  // The pen is down over the cable, so this connection is held back and must not show in the
  // status yet. Switching now would cut the stroke in the middle.
  rig.bluetooth_event(CoordinatorRig::connected("Ann's iPad"));
  // The stroke goes on over the cable while the connection waits.
  rig.usb_event(CoordinatorRig::pen(protocol::EventType::Move, 0.6F, 0.5F));
  ASSERT_TRUE(rig.holds([&] { return rig.pen_frames().size() >= 2; }));
  EXPECT_EQ(rig.status_copy().transport, records::TransportKind::Usb);
  EXPECT_FALSE(rig.status_copy().transport_notice.has_value());
  // The lift is what lets the held connection take over.
  rig.usb_event(CoordinatorRig::pen(protocol::EventType::TipUp, 0.6F, 0.5F));
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().transport == records::TransportKind::Bluetooth; }));
  const auto status = rig.status_copy();
  EXPECT_EQ(status.device_name, "Ann's iPad");
  EXPECT_EQ(status.transport_notice,
            (records::TransportNoticeKind{records::TransportNoticeKind::Kind::ContinuedOverBluetooth, "", ""}));
  // The notice carries the time it was raised. The test asks just that it is set, without fixing a
  // value.
  EXPECT_GT(status.transport_notice_at_unix_ms, 0u);
  // The cable's pen no longer reaches the desktop; the new link's does.
  const auto before = rig.pen_frames().size();
  // Sent first on purpose, near the top left corner. If the cable still reached the desktop, this
  // contact would be frames[before] and the corner check below would fail.
  rig.usb_event(CoordinatorRig::pen(protocol::EventType::TipDown, 0.1F, 0.1F));
  // Tried again until the Bluetooth sink accepts the sample; emit reports whether it did.
  ASSERT_TRUE(
      rig.holds([&] { return rig.bluetooth->emit(CoordinatorRig::pen(protocol::EventType::TipDown, 1.0F, 1.0F)); }));
  ASSERT_TRUE(rig.holds([&] { return rig.pen_frames().size() > before; }));
  const auto frames = rig.pen_frames();
  // A Bluetooth contact at 1.0, 1.0 lands on the last pixel of the 1920 by 1080 display, which
  // identifies the link that the frame came from.
  EXPECT_EQ(frames[before].x, 1919);
  EXPECT_EQ(frames[before].y, 1079);
  EXPECT_FALSE(rig.bluetooth->published.empty()) << "the new link gets the active area";
  ASSERT_TRUE(rig.shut_down());
}

// One way to leave the coordinator's services incomplete: the name expected in the error message
// and the function that empties that service.
struct MissingService {
  std::string member;
  std::function<void(CoordinatorServices&)> clear;
};

class CoordinatorServicesCheck : public ::testing::TestWithParam<MissingService> {};

// Runs once per entry of the list below, with a single service emptied and the others as the rig
// provides them. The start must end with an error naming that service, and the empty timeline
// shows that the check comes before any link is touched.
TEST_P(CoordinatorServicesCheck, AMissingServiceEndsTheStartBeforeAnythingRuns) {
  CoordinatorRig rig;
  rig.adjust_services = GetParam().clear;
  rig.start();
  const auto result = rig.wait_result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "coordinator service not set: " + GetParam().member);
  EXPECT_EQ(rig.timeline->entries(), std::vector<std::string>{}) << "no link was started";
}

// Pointers are reset, functions set to null and the address made empty, since each kind has its
// own way of being unset. The text must match the name in the error message exactly. A newly
// required service is covered once it has an entry here.
INSTANTIATE_TEST_SUITE_P(
    Members, CoordinatorServicesCheck,
    ::testing::Values(
        MissingService{"injector.pens", [](CoordinatorServices& s) { s.injector.pens.reset(); }},
        MissingService{"injector.ui_privilege", [](CoordinatorServices& s) { s.injector.ui_privilege.reset(); }},
        MissingService{"injector.batch", [](CoordinatorServices& s) { s.injector.batch.reset(); }},
        MissingService{"injector_log", [](CoordinatorServices& s) { s.injector_log.reset(); }},
        MissingService{"display_source", [](CoordinatorServices& s) { s.display_source.reset(); }},
        MissingService{"open_trust_store", [](CoordinatorServices& s) { s.open_trust_store = nullptr; }},
        MissingService{"multiplexer_address", [](CoordinatorServices& s) { s.multiplexer_address.clear(); }},
        MissingService{"make_usb_transport", [](CoordinatorServices& s) { s.make_usb_transport = nullptr; }},
        MissingService{"make_bluetooth_transport",
                       [](CoordinatorServices& s) { s.make_bluetooth_transport = nullptr; }},
        MissingService{"make_wifi_manager", [](CoordinatorServices& s) { s.make_wifi_manager = nullptr; }},
        MissingService{"clutch", [](CoordinatorServices& s) { s.clutch.reset(); }},
        MissingService{"input_readiness", [](CoordinatorServices& s) { s.input_readiness.reset(); }},
        MissingService{"status_snapshot", [](CoordinatorServices& s) { s.status_snapshot.reset(); }},
        MissingService{"control_inbox", [](CoordinatorServices& s) { s.control_inbox.reset(); }},
        MissingService{"foreground", [](CoordinatorServices& s) { s.foreground.reset(); }},
        MissingService{"config_files", [](CoordinatorServices& s) { s.config_files.reset(); }},
        MissingService{"shortcut_source", [](CoordinatorServices& s) { s.shortcut_source.reset(); }},
        MissingService{"gesture_matcher", [](CoordinatorServices& s) { s.gesture_matcher.reset(); }},
        MissingService{"clock", [](CoordinatorServices& s) { s.clock = nullptr; }},
        MissingService{"random", [](CoordinatorServices& s) { s.random = nullptr; }}),
    [](const auto& info) {
      // GoogleTest does not accept a dot in a parameterised test's name, so the letters and digits
      // alone are kept: "injector.pens" becomes "injectorpens" and "injector_log" becomes
      // "injectorlog". Names must still differ after this, because duplicates are rejected.
      std::string name;
      // The cast keeps the argument in the range that std::isalnum accepts; a negative char would
      // be undefined behaviour.
      for (char c : info.param.member)
        if (std::isalnum(static_cast<unsigned char>(c)))
          name += c;
      return name;
    });

TEST(CoordinatorLinks, TheCableIsMadeForTheAddressTheStartUpRead) {
  CoordinatorRig rig;
  rig.multiplexer_address = "[::1]:4711";
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  ASSERT_TRUE(rig.shut_down());
  // The factory must get the configured text unchanged, brackets and port included.
  EXPECT_EQ(rig.usb_address_given, "[::1]:4711");
  // Asserted first because the lines below look inside the value.
  ASSERT_TRUE(rig.trust_given.has_value());
  EXPECT_TRUE(rig.trust_given->persistent);
  EXPECT_TRUE(wireless::identity_of(*rig.trust_given->store).has_value()) << "the file's store has a signing seed";
}

// The cable's trust exchange gets the Wi-Fi environments' trust; trust kept only for this run is marked so.
TEST(CoordinatorLinks, TheCableGetsTheWirelessTrustAndWhetherItLasts) {
  // Runs once with a path for the trust file and once without. The same hand-over is expected both
  // times, and only the persistent flag differs.
  for (const bool path_known : {true, false}) {
    CoordinatorRig rig;
    if (!path_known)
      rig.trust_path_result = Error{"USERPROFILE is unavailable"};
    rig.start();
    ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
    ASSERT_TRUE(rig.shut_down());
    ASSERT_EQ(rig.usb_identities_given.size(), 1u) << path_known;
    const auto& production = rig.usb_identities_given.front();
    ASSERT_TRUE(rig.trust_given.has_value());
    // Compares the pointers and not the contents: the cable must work on the very store that
    // Bluetooth uses, so that a peer saved through one link is known to the other.
    EXPECT_EQ(production.store, rig.trust_given->store);
    EXPECT_EQ(production.persistent, path_known);
    EXPECT_FALSE(production.lab);
    const auto identity = wireless::identity_of(*rig.trust_given->store);
    ASSERT_TRUE(identity.has_value());
    // The key handed to the cable is the public half of the identity kept in that store, so what
    // it presents matches what the store can sign for.
    EXPECT_EQ(production.signing_key, identity->public_key());
  }
}

TEST(CoordinatorLoop, TheBluetoothDeviceListReplacesItsRowsAndRereadsThePairedIpads) {
  using Event = transport::TransportEvent;
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
  // Adds the wired row that the Bluetooth lists must leave alone.
  rig.usb_event(CoordinatorRig::cable_attached('a'));

  // Paired after start-up: the next list brings it into the paired list.
  protocol::StoredPeer peer;
  peer.peer_id = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  peer.name = "Studio";
  peer.endpoint = "ble-id:studio";
  // Saved straight into the store, which sends no event. The status can learn of this peer only
  // when something makes the coordinator read the store again.
  ASSERT_TRUE(rig.trust_given->store->save_peer(peer));
  rig.bluetooth_event(Event{Event::DeviceList{
      {{"ble-id:studio", "iPad Air (4th generation)", true, -40}, {"ble:A1B2C3D4E5F6", "iPad", false, std::nullopt}}}});
  // Two Bluetooth rows and the cable's row make 3.
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().discovered_devices.size() == 3; }));
  auto status = rig.status_copy();
  // Bluetooth rows keep the order of the list they came in and the wired row follows them, so the
  // positions can be checked directly.
  EXPECT_EQ(status.discovered_devices[0].id, "ble-id:studio");
  EXPECT_EQ(status.discovered_devices[0].rssi, std::optional<std::int16_t>(-40));
  EXPECT_TRUE(status.discovered_devices[0].trusted);
  EXPECT_EQ(status.discovered_devices[1].id, "ble:A1B2C3D4E5F6");
  EXPECT_FALSE(status.discovered_devices[1].trusted);
  EXPECT_TRUE(status.discovered_devices[2].wired);
  // Two iPads are around but one is paired: the list of paired iPads comes from the store, not
  // from what is in range.
  ASSERT_EQ(status.paired_devices.size(), 1u);
  EXPECT_EQ(status.paired_devices[0].id, "ble-id:studio");

  // The worker ended: its rows go, the cable's stays.
  rig.bluetooth_event(Event{Event::DeviceList{}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().discovered_devices.size() == 1; }));
  EXPECT_TRUE(rig.status_copy().discovered_devices[0].wired);
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, AnAuthenticatedPeerJoinsThePairedListAndARevokedOneLeavesIt) {
  using Event = transport::TransportEvent;
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
  protocol::StoredPeer peer;
  peer.peer_id = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  peer.name = "Studio";
  peer.endpoint = "ble-id:studio";
  // The record has to be in the store before the event is sent. The event carries just the peer's
  // id, so the endpoint shown in the paired list must come from the store.
  ASSERT_TRUE(rig.trust_given->store->save_peer(peer));

  // A session that has just saved a new pairing says so.
  rig.bluetooth_event(Event{Event::AuthenticatedPeer{peer.peer_id}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().paired_devices.size() == 1; }));
  EXPECT_EQ(rig.status_copy().paired_devices[0].id, "ble-id:studio");

  // The session removed the record when the iPad revoked it.
  ASSERT_TRUE(rig.trust_given->store->remove_peer(peer.peer_id));
  rig.bluetooth_event(Event{Event::TrustRevoked{std::string("Studio"), peer.peer_id}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().paired_devices.empty(); }));
  ASSERT_TRUE(rig.shut_down());
}

} // namespace
} // namespace tessaline::core
