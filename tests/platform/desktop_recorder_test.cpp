/*
 * Tests the recording desktop that stands in for Windows input. Pen, mouse, key and cursor objects
 * made from one shared Desktop act on common state: the cursor, held keys, the records in memory
 * and the injection log on disk. An input changes that state at once, but an open batch holds back
 * its log lines and keeps one reading of the screen size until the outermost close. Scripts and
 * settings on the desktop make calls fail on demand, and further tests cover the log path from the
 * environment and the virtual screen derived from the monitors.
 */
#include "platform/linux/desktop_recorder.hpp"
#include "platform/linux/desktop_screen_from_displays.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cursor_control.hpp"
#include "platform/desktop_input_flags.hpp"
#include "platform/desktop_virtual_screen.hpp"
#include "platform/dpi_awareness.hpp"
#include "platform/injection_batch.hpp"
#include "platform/key_injector.hpp"
#include "platform/key_state.hpp"
#include "platform/mouse_injector.hpp"
#include "platform/pen_device.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

// A file that does not exist gives an empty list, so a check for no lines also holds before the
// log has been created.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Four kinds of input go through four different objects, and the log shows them in the order of
// the calls. Flags are written in decimal: 0x12006 becomes 73734, and scan code plus extended key
// become 8 + 1 = 9.
TEST(DesktopRecorder, InjectionLogHoldsOneLinePerInputInOrder) {
  const ::tessaline::testing::ScratchFolder scratch;
  const auto path = scratch.path() / "inject.log";
  auto desktop =
      std::make_shared<Desktop>(DesktopOptions{.virtual_screen = {-1920, 0, 3840, 1080}, .inject_log = path});
  auto pens = make_pen_device_factory(desktop);
  auto pen = pens->create();
  ASSERT_TRUE(pen);
  ASSERT_TRUE(
      (*pen)->inject(PenFrame{.pointer_flags = 0x12006, .x = 10, .y = 20, .pressure = 256, .tilt_x = -3, .tilt_y = 4}));
  const MouseInput wheel{.mouse_data = -120, .flags = MOUSEEVENTF_WHEEL};
  EXPECT_EQ(make_mouse_injector(desktop)->send(std::span(&wheel, 1)).inserted, 1u);
  const KeyInput key{
      .vk = 0, .scan = 0x4B, .flags = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY, .extra_info = 0x54534C4E};
  EXPECT_EQ(make_key_injector(desktop)->send(std::span(&key, 1)).inserted, 1u);
  EXPECT_TRUE(make_cursor_control(desktop)->set_position({-5, 7}).result);

  EXPECT_EQ(read_lines(path), (std::vector<std::string>{
                                  R"({"kind":"pen","flags":73734,"x":10,"y":20,"pressure":256,"tiltX":-3,"tiltY":4})",
                                  R"({"kind":"mouse","flags":2048,"dx":0,"dy":0,"data":-120,"extra":0})",
                                  R"({"kind":"key","vk":0,"scan":75,"flags":9,"extra":1414745166})",
                                  R"({"kind":"cursor","x":-5,"y":7})",
                              }));
  EXPECT_EQ(desktop->records().size(), 4u);
}

// Uses the ends of each integer type to show that no field is narrowed or printed with the wrong
// sign. The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
// before the minus is applied.
TEST(DesktopRecorder, LogLinesCarryTheFullRangeOfEachField) {
  const std::vector<std::pair<InjectionRecord, std::string>> cases{
      {PenFrame{.pointer_flags = 4294967295u,
                .x = -2147483647 - 1,
                .y = 2147483647,
                .pressure = 1024,
                .tilt_x = -90,
                .tilt_y = 90},
       R"({"kind":"pen","flags":4294967295,"x":-2147483648,"y":2147483647,"pressure":1024,"tiltX":-90,"tiltY":90})"},
      {PenFrame{}, R"({"kind":"pen","flags":0,"x":0,"y":0,"pressure":0,"tiltX":0,"tiltY":0})"},
      {MouseInput{.dx = -2147483647 - 1,
                  .dy = 2147483647,
                  .mouse_data = -1,
                  .flags = 4294967295u,
                  .extra_info = 18446744073709551615u},
       R"({"kind":"mouse","flags":4294967295,"dx":-2147483648,"dy":2147483647,"data":-1,"extra":18446744073709551615})"},
      {KeyInput{.vk = 65535, .scan = 65535, .flags = 4294967295u, .extra_info = 18446744073709551615u},
       R"({"kind":"key","vk":65535,"scan":65535,"flags":4294967295,"extra":18446744073709551615})"},
      {KeyInput{}, R"({"kind":"key","vk":0,"scan":0,"flags":0,"extra":0})"},
      {CursorRecord{{-2147483647 - 1, 2147483647}}, R"({"kind":"cursor","x":-2147483648,"y":2147483647})"},
  };
  std::string kept = "earlier ";
  for (const auto& [record, line] : cases) {
    EXPECT_EQ(injection_log_line(record), line);
    // Cuts the string back to the 8 characters of its prefix, so each append is seen to add to
    // existing text and not to replace it.
    kept.resize(8);
    append_injection_log_line(kept, record);
    EXPECT_EQ(kept, "earlier " + line);
  }
}

TEST(DesktopRecorder, RecordWindowKeepsTheLatestInputsWhileTheLogKeepsEveryOne) {
  struct Case {
    // No value means no limit, which is different from 0, where nothing is kept in memory.
    std::optional<std::size_t> window;
    std::int32_t inputs;
    std::vector<std::int32_t> kept;
  };
  const std::vector<Case> cases{
      {3, 5, {3, 4, 5}},               // the window filled, then turned partly
      {3, 8, {6, 7, 8}},               // turned more than once round
      {3, 6, {4, 5, 6}},               // turned exactly once round
      {3, 2, {1, 2}},                  // never filled
      {1, 4, {4}},                     // room for the latest alone
      {0, 2, {}},                      // nothing kept
      {std::nullopt, 4, {1, 2, 3, 4}}, // no window: everything
  };
  for (const auto& c : cases) {
    const ::tessaline::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "inject.log";
    auto desktop = std::make_shared<Desktop>(DesktopOptions{.inject_log = path, .record_window = c.window});
    auto mouse = make_mouse_injector(desktop);
    for (std::int32_t step = 1; step <= c.inputs; ++step) {
      const MouseInput wheel{.mouse_data = step, .flags = MOUSEEVENTF_WHEEL};
      ASSERT_EQ(mouse->send(std::span(&wheel, 1)).inserted, 1u);
    }
    std::vector<std::int32_t> kept;
    // The records come oldest first even after the window has wrapped: with room for 3, inputs 1
    // to 5 leave 3, 4, 5.
    for (const auto& record : desktop->records())
      kept.push_back(std::get<MouseInput>(record).mouse_data);
    EXPECT_EQ(kept, c.kept) << c.inputs << " inputs";
    // The window limits memory only; the file still gets a line for each input.
    EXPECT_EQ(read_lines(path).size(), static_cast<std::size_t>(c.inputs));
  }
}

TEST(DesktopRecorder, BatchWritesItsLinesTogetherInOrderWhenTheOutermostCloses) {
  const ::tessaline::testing::ScratchFolder scratch;
  const auto path = scratch.path() / "inject.log";
  auto desktop = std::make_shared<Desktop>(DesktopOptions{.inject_log = path});
  auto batch = make_injection_batch(desktop);
  auto pen = make_pen_device_factory(desktop)->create();
  ASSERT_TRUE(pen);
  auto mouse = make_mouse_injector(desktop);
  auto cursor = make_cursor_control(desktop);
  const MouseInput move{.dx = 100, .dy = 200, .flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE};
  const std::vector<std::string> sample{
      R"({"kind":"pen","flags":139270,"x":3,"y":4,"pressure":512,"tiltX":0,"tiltY":0})",
      R"({"kind":"mouse","flags":32769,"dx":100,"dy":200,"data":0,"extra":0})",
      R"({"kind":"cursor","x":3,"y":4})",
  };

  // Opened twice to nest the batches; only the close that matches the first open writes the lines.
  batch->open();
  batch->open();
  ASSERT_TRUE((*pen)->inject(PenFrame{.pointer_flags = 0x22006, .x = 3, .y = 4, .pressure = 512}));
  ASSERT_EQ(mouse->send(std::span(&move, 1)).inserted, 1u);
  batch->close();
  EXPECT_EQ(read_lines(path), std::vector<std::string>{}) << "an inner close hands nothing on";
  EXPECT_TRUE(cursor->set_position({3, 4}).result);
  EXPECT_EQ(read_lines(path), std::vector<std::string>{});
  // Holding back concerns the file alone. Code that looks at the records or the cursor within a
  // batch already sees the inputs.
  EXPECT_EQ(desktop->records().size(), 3u) << "the desktop itself took each input at once";
  batch->close();
  EXPECT_EQ(read_lines(path), sample);

  // Closed, the desktop writes each line as it comes again; a close too many changes nothing.
  batch->close();
  // After the surplus close this input is written at once. If the depth had dropped below zero,
  // the open further down would not start a proper batch.
  EXPECT_TRUE(cursor->set_position({5, 6}).result);
  auto expected = sample;
  expected.push_back(R"({"kind":"cursor","x":5,"y":6})");
  EXPECT_EQ(read_lines(path), expected);
  // A batch without inputs adds nothing, not even an empty line.
  batch->open();
  batch->close();
  EXPECT_EQ(read_lines(path), expected);
}

// Nobody calls close here. The held line must be on disk once the block has ended and its objects
// are destroyed, or the last inputs of a run would be lost.
TEST(DesktopRecorder, BatchLeftOpenIsWrittenWhenTheDesktopGoes) {
  const ::tessaline::testing::ScratchFolder scratch;
  const auto path = scratch.path() / "inject.log";
  {
    auto desktop = std::make_shared<Desktop>(DesktopOptions{.inject_log = path});
    auto batch = make_injection_batch(desktop);
    batch->open();
    EXPECT_TRUE(make_cursor_control(desktop)->set_position({1, 2}).result);
    EXPECT_EQ(read_lines(path), std::vector<std::string>{});
  }
  EXPECT_EQ(read_lines(path), std::vector<std::string>{R"({"kind":"cursor","x":1,"y":2})"});
}

TEST(DesktopRecorder, InjectionLogAppendsToWhatTheFileHeld) {
  const ::tessaline::testing::ScratchFolder scratch;
  const auto path = scratch.path() / "inject.log";
  // The temporary stream is closed at the end of this statement, so its text is in the file before
  // the desktop opens it.
  std::ofstream(path) << "an earlier run\n";
  auto desktop = std::make_shared<Desktop>(DesktopOptions{.inject_log = path});
  EXPECT_TRUE(make_cursor_control(desktop)->set_position({7, 8}).result);
  EXPECT_EQ(read_lines(path), (std::vector<std::string>{"an earlier run", R"({"kind":"cursor","x":7,"y":8})"}));
}

// The input still lands when its line cannot be written; the failure is told once and the log is left alone.
TEST(DesktopRecorder, InjectionLogThatFailsIsReportedOnceAndInputStillLands) {
  const ::tessaline::testing::ScratchFolder scratch;
  struct Case {
    std::filesystem::path log;
    std::string told;
    bool in_batch;
  };
  // The first log cannot be opened because its folder is missing. The device /dev/full opens but
  // refuses writes for lack of space, so the failure shows only when a line is written, directly
  // or at the close of a batch.
  const std::vector<Case> cases{
      {scratch.path() / "missing" / "inject.log",
       "[inject] cannot open injection log " + (scratch.path() / "missing" / "inject.log").string() + "\n", false},
      {"/dev/full", "[inject] writing the injection log failed; it stays incomplete\n", false},
      {"/dev/full", "[inject] writing the injection log failed; it stays incomplete\n", true},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    {
      // Created inside the captured block so that a message from its destruction would be caught
      // as well.
      auto desktop = std::make_shared<Desktop>(DesktopOptions{.inject_log = c.log});
      auto batch = make_injection_batch(desktop);
      auto cursor = make_cursor_control(desktop);
      if (c.in_batch)
        batch->open();
      EXPECT_TRUE(cursor->set_position({1, 1}).result);
      EXPECT_TRUE(cursor->set_position({2, 2}).result);
      if (c.in_batch)
        batch->close();
      // A third input after the failure, and after the batch where there is one: it must land
      // without a second message.
      EXPECT_TRUE(cursor->set_position({3, 3}).result);
      EXPECT_EQ(*cursor->position(), (DesktopPoint{3, 3}));
      EXPECT_EQ(desktop->records().size(), 3u);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told) << c.log;
  }
  // A missing folder is reported, not created.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "missing"));
}

TEST(DesktopRecorder, AbsoluteMoveLandsOnThePixelItWasNormalisedFrom) {
  auto desktop = std::make_shared<Desktop>(DesktopOptions{.virtual_screen = {-1920, 0, 3840, 1080}});
  auto mouse = make_mouse_injector(desktop);
  auto cursor = make_cursor_control(desktop);
  struct Case {
    std::int32_t dx, dy;
    DesktopPoint expected;
  };
  // Absolute coordinates divide the whole virtual screen into 65536 steps, about 17 to a pixel
  // across 3840 pixels. So 32776 * 3840 / 65536 is about 1920.5, which is pixel 1920 from the left
  // edge at -1920, or x = 0. The values lie near the middle of their pixels; the first and last
  // cases are opposite corners.
  for (const auto& c : {Case{8, 30, {-1920, 0}}, Case{32776, 32798, {0, 540}}, Case{65527, 65505, {1919, 1079}}}) {
    const MouseInput move{
        .dx = c.dx, .dy = c.dy, .flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE};
    ASSERT_EQ(mouse->send(std::span(&move, 1)).inserted, 1u);
    EXPECT_EQ(*cursor->position(), c.expected) << c.dx;
  }
}

TEST(DesktopRecorder, ClipRectangleHoldsTheCursorForSendInputAndSetCursorPos) {
  auto desktop = std::make_shared<Desktop>();
  auto cursor = make_cursor_control(desktop);
  // The rectangle is given as position and size, so the last pixel inside is 100 + 50 - 1 = 149 on
  // both axes. The point (10, 400) is therefore pulled to (100, 149).
  ASSERT_TRUE(cursor->clip(DesktopRect{100, 100, 50, 50}));
  EXPECT_TRUE(cursor->set_position({10, 400}).result);
  EXPECT_EQ(*cursor->position(), (DesktopPoint{100, 149}));
  // Aims at the top right corner of the screen, which the clip turns into (149, 100).
  const MouseInput move{.dx = 65535, .dy = 0, .flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE};
  make_mouse_injector(desktop)->send(std::span(&move, 1));
  EXPECT_EQ(*cursor->position(), (DesktopPoint{149, 100}));
  // An empty value lifts the clip, and the same point as before is now reached unchanged.
  ASSERT_TRUE(cursor->clip(std::nullopt));
  EXPECT_TRUE(cursor->set_position({10, 400}).result);
  EXPECT_EQ(*cursor->position(), (DesktopPoint{10, 400}));
}

TEST(DesktopRecorder, ElevatedForegroundAndScriptsLimitWhatSendInputInserts) {
  auto desktop = std::make_shared<Desktop>();
  auto keys = make_key_injector(desktop);
  const std::vector<KeyInput> chord{{.vk = VK_CONTROL}, {.vk = 0x5A}};
  desktop->set_foreground(4242, true);
  // With an elevated window in front, nothing is inserted and nothing is recorded.
  EXPECT_EQ(keys->send(chord), (InsertResult{0, ERROR_ACCESS_DENIED}));
  desktop->set_foreground(4242, false);
  // A scripted result is used up by one send: the first of these sends inserts one key of two, the
  // next works normally.
  desktop->script([](DesktopScript& s) { s.send_input_results.push_back({1, 87}); });
  EXPECT_EQ(keys->send(chord), (InsertResult{1, 87}));
  EXPECT_EQ(keys->send(chord), (InsertResult{2, 0}));
  // Only inserted keys are recorded: 0 + 1 + 2.
  EXPECT_EQ(desktop->records().size(), 3u);
}

TEST(DesktopRecorder, InjectedKeysAreHeldUntilTheirKeyUp) {
  auto desktop = std::make_shared<Desktop>();
  auto keys = make_key_injector(desktop);
  auto state = make_key_state(desktop);
  // A key input without the key-up flag is a press, and the key then stays held until its release
  // is sent.
  const KeyInput down{.vk = VK_SHIFT};
  const KeyInput up{.vk = VK_SHIFT, .flags = KEYEVENTF_KEYUP};
  keys->send(std::span(&down, 1));
  EXPECT_TRUE(state->is_held(VK_SHIFT));
  keys->send(std::span(&up, 1));
  EXPECT_FALSE(state->is_held(VK_SHIFT));
  // Sets the held state directly, without any injection, as for a key pressed on a real keyboard.
  desktop->hold_key(VK_CONTROL, true);
  EXPECT_TRUE(state->is_held(VK_CONTROL));
}

TEST(DesktopRecorder, PenDeviceFailsAsScriptedAndIsGoneOnceDestroyed) {
  auto desktop = std::make_shared<Desktop>();
  auto pens = make_pen_device_factory(desktop);
  // Each queued failure is met by one call, so the second create and the second inject succeed.
  desktop->script([](DesktopScript& s) {
    s.pen_create_failures.push_back({5, "Access is denied. (0x80070005)"});
    s.pen_inject_failures.push_back({E_INVALIDARG, "The parameter is incorrect. (0x80070057)"});
  });
  auto failed = pens->create();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 5u);
  auto pen = pens->create();
  ASSERT_TRUE(pen);
  // The create that failed does not count as a live device.
  EXPECT_EQ(desktop->live_pen_devices(), 1u);
  auto refused = (*pen)->inject(PenFrame{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, E_INVALIDARG);
  EXPECT_TRUE((*pen)->inject(PenFrame{}));
  // Destroying the pen object is what releases the device; there is no separate call for it.
  pen->reset();
  EXPECT_EQ(desktop->live_pen_devices(), 0u);
}

TEST(DesktopRecorder, DpiAwarenessIsSetOnlyOnce) {
  auto desktop = std::make_shared<Desktop>();
  auto dpi = make_dpi_awareness(desktop);
  EXPECT_EQ(dpi->thread_context(), DpiAwarenessContext::Unaware);
  EXPECT_TRUE(dpi->set_process_context(DpiAwarenessContext::PerMonitorAwareV2));
  EXPECT_EQ(dpi->thread_context(), DpiAwarenessContext::PerMonitorAwareV2);
  // A process may choose its awareness once. The second attempt is refused with access denied, and
  // the first choice stays in force.
  auto again = dpi->set_process_context(DpiAwarenessContext::SystemAware);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(dpi->thread_context(), DpiAwarenessContext::PerMonitorAwareV2);
}

} // namespace
} // namespace tessaline::platform

namespace tessaline::platform {
namespace {

TEST(DesktopRecorder, InjectionLogComesFromTheEnvironment) {
  ::setenv("TESSALINE_INJECT_LOG", "/tmp/somewhere/inject.log", 1);
  EXPECT_EQ(desktop_options_from_environment().inject_log, std::filesystem::path("/tmp/somewhere/inject.log"));
  ::setenv("TESSALINE_INJECT_LOG", "", 1);
  EXPECT_EQ(desktop_options_from_environment().inject_log, std::nullopt);
  ::unsetenv("TESSALINE_INJECT_LOG");
  EXPECT_EQ(desktop_options_from_environment().inject_log, std::nullopt);
}

} // namespace
} // namespace tessaline::platform

namespace tessaline::platform {
namespace {

// Takes the four edges, not a size: right and bottom lie one past the last pixel. The name is the
// same for all monitors made here, and the tests do not depend on it.
RawMonitor monitor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  RawMonitor m;
  m.info = RawMonitorInfo{left, top, right, bottom, 0, u"\\\\.\\DISPLAY1"};
  return m;
}

TEST(DesktopRecorder, VirtualScreenSurroundsTheMonitorsAndFollowsTheirChanges) {
  RawDisplaySnapshot displays;
  // The first two monitors span -1280 to 1920 and 0 to 1224, which gives 3200 by 1224. The one
  // without width and the default one leave that unchanged.
  displays.monitors = {monitor(0, 0, 1920, 1080), monitor(-1280, 200, 0, 1224), monitor(5, 5, 5, 900), RawMonitor{}};
  EXPECT_EQ(virtual_screen_of(displays), (DesktopRect{-1280, 0, 3200, 1224}));
  // No monitors give no rectangle, not an empty one, so a caller can tell that the size is
  // unknown.
  EXPECT_EQ(virtual_screen_of(RawDisplaySnapshot{}), std::nullopt);

  std::optional<DesktopRect> reported = DesktopRect{-1280, 0, 3200, 1224};
  DesktopOptions options;
  // Captures by reference, so assigning to reported later acts as a display change. The variable
  // is declared before the desktop and so outlives it.
  options.virtual_screen_source = [&] { return reported; };
  auto desktop = std::make_shared<Desktop>(options);
  auto cursor = make_cursor_control(desktop);
  EXPECT_EQ(make_virtual_screen(desktop)->read(), (DesktopRect{-1280, 0, 3200, 1224}));
  desktop->place_cursor({-1000, 1200});
  reported = DesktopRect{0, 0, 1920, 1080}; // the left display is unplugged
  // The cursor was at (-1000, 1200) and is moved to the nearest pixel of the remaining screen.
  EXPECT_EQ(*cursor->position(), (DesktopPoint{0, 1079}));
  reported = std::nullopt; // an unreadable display list keeps the last screen
  EXPECT_EQ(make_virtual_screen(desktop)->read(), (DesktopRect{0, 0, 1920, 1080}));
}

TEST(DesktopRecorder, ABatchLooksUpTheScreenOnceAndTheNextOneSeesAChange) {
  DesktopRect reported{0, 0, 1920, 1080};
  int looks = 0;
  DesktopOptions options;
  options.virtual_screen_source = [&]() -> std::optional<DesktopRect> {
    ++looks;
    return reported;
  };
  auto desktop = std::make_shared<Desktop>(options);
  auto batch = make_injection_batch(desktop);
  auto cursor = make_cursor_control(desktop);
  // Creating the desktop may already have asked for the screen, so the counts below are taken from
  // here.
  const int at_start = looks;

  desktop->place_cursor({1900, 1000});
  batch->open();
  EXPECT_EQ(*cursor->position(), (DesktopPoint{1900, 1000})); // the batch's one look
  reported = DesktopRect{0, 0, 1280, 720};                    // changed while the batch is open
  EXPECT_EQ(*cursor->position(), (DesktopPoint{1900, 1000}));
  EXPECT_EQ(desktop->virtual_screen(), (DesktopRect{0, 0, 1920, 1080}));
  batch->close();
  // Placing the cursor, opening, three reads and closing cost one look between them.
  EXPECT_EQ(looks - at_start, 1);

  batch->open();
  // The cursor was at (1900, 1000), outside the smaller screen, so it comes back to its last
  // pixel.
  EXPECT_EQ(*cursor->position(), (DesktopPoint{1279, 719})) << "the next batch takes the change";
  EXPECT_EQ(desktop->virtual_screen(), (DesktopRect{0, 0, 1280, 720}));
  batch->close();
  // Both reads in the second batch share one look, so the total rises by one only.
  EXPECT_EQ(looks - at_start, 2);

  reported = DesktopRect{0, 0, 1920, 1080};
  EXPECT_EQ(desktop->virtual_screen(), (DesktopRect{0, 0, 1920, 1080})) << "outside a batch every read looks";
  EXPECT_EQ(looks - at_start, 3);
}

} // namespace
} // namespace tessaline::platform
