/*
 * Runs the receiver as a child process beside a settings window played inside the test, and checks
 * that a held draw key presses no button while the window records a chord, and presses it again
 * afterwards. The two processes meet in the foreground file, which names the test's window, and in
 * the shared runtime folder. Key presses enter through a socket, finger steps through the cabled
 * iPad's standard input, and the injection log shows what came out. The recording must be
 * published before the receiver starts and ended before the second key press.
 */
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/foreground_app.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_input_flags.hpp"
#include "platform/linux/desktop_recorder.hpp"
#include "platform/linux/keyboard_socket.hpp"
#include "tests/app/bin/settings/loop_doubles.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_file;

const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";
constexpr std::uint16_t left_shift = 0xA0;

// The left button's presses and releases and the pointer's moves the desktop received, in order.
std::vector<std::string> pointer_steps(const std::filesystem::path& log) {
  std::vector<std::string> steps;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const auto entry = json::parse(line, nullptr, false);
    // The receiver may still be appending while the test reads, so a half-written last line is
    // passed over; a later call reads the log afresh and finds it whole.
    if (entry.is_discarded())
      continue;
    const auto kind = entry.value("kind", "");
    const auto flags = entry.value("flags", 0U);
    // The three checks are independent: a mouse entry with both the move and the left-down flag
    // adds "move" and then "down".
    if (kind == "cursor" || (kind == "mouse" && (flags & platform::MOUSEEVENTF_MOVE) != 0))
      steps.emplace_back("move");
    if (kind == "mouse" && (flags & platform::MOUSEEVENTF_LEFTDOWN) != 0)
      steps.emplace_back("down");
    if (kind == "mouse" && (flags & platform::MOUSEEVENTF_LEFTUP) != 0)
      steps.emplace_back("up");
  }
  return steps;
}
// Counts from the start of the log on every call, so the thresholds in the test are running
// totals.
long count(const std::filesystem::path& log, std::string_view step) {
  return std::ranges::count(pointer_steps(log), step);
}

// The settings window in front records a key chord: the receiver's keyboard clutch reads the window's properties
// through the foreground question and stands aside until the recording ends.
TEST(ReceiverClutch, StandsAsideWhileTheSettingsWindowInFrontRecordsAChord) {
  testing::PrivateSession session;
  settings_app::testing::LoopHarness settings;
  // The receiver shares the settings window's runtime folder, where the window publishes its properties.
  const std::filesystem::path runtime = std::getenv("XDG_RUNTIME_DIR");
  const auto inject_log = session.root() / "inject.jsonl";
  const auto ipad_record = session.root() / "ipad.jsonl";
  const auto keyboard = session.root() / "keyboard.sock";
  const auto foreground = session.root() / "foreground.json";
  const auto data_dir = session.home() / ".tessaline";
  // The window lives in this process, so the foreground answer carries the test's own pid with the
  // harness's window handle.
  testing::write_bytes(
      foreground,
      json{{"window", settings.window_handle}, {"pid", ::getpid()}, {"class", shell::settings_window_class}}.dump());

  settings.record->recording_desktop = std::make_shared<platform::Desktop>();
  settings.paint();
  settings.page("pencilDialog", json{{"open", true}});
  settings.page("recordShortcut", json{{"id", "r1"}});
  // Checked before the receiver exists: a window that never published its mark fails here, apart
  // from a receiver that ignores the mark.
  ASSERT_EQ(settings.dump()["properties"], json::array({shell::recording_shortcut_property}));

  auto cable = testing::start_cabled_ipad(
      {"--usb", "--script", fixtures + "/finger_drag.jsonl", "--record", ipad_record.string()}, "RECORD-IPAD-SERIAL");
  auto receiver = platform::ChildProcess::start(
      {.argv = {testing::install_receiver(session.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + runtime.string(), "TESSALINE_USBMUXD_ADDRESS=" + cable.mux_address,
                       "TESSALINE_INJECT_LOG=" + inject_log.string(), "TESSALINE_KEYBOARD=" + keyboard.string(),
                       "TESSALINE_FOREGROUND=" + foreground.string(),
                       "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json", "TESSALINE_NETWORK_INTERFACES=lo"}});
  ASSERT_TRUE(receiver) << receiver.error().message;
  const std::vector<std::filesystem::path> watched{session.root(), session.home(), runtime, data_dir};
  const auto diagnostics = [&] {
    return read_file(data_dir / "tessaline.log") + "\n--- injection log\n" + read_file(inject_log) +
           "\n--- iPad record\n" + read_file(ipad_record);
  };
  // One move proves that the way from the iPad to the injection log is open; otherwise zero
  // presses later could merely mean no connection.
  ASSERT_TRUE(testing::wait_for([&] { return count(inject_log, "move") >= 1; }, watched, 30s)) << diagnostics();

  // The draw key held through the whole drag while the recording runs: the finger only moves the pointer.
  ASSERT_TRUE(platform::press_key_through_socket(keyboard, left_shift, true));
  ASSERT_TRUE(cable.ipad.write_stdin("drag\n"));
  ASSERT_TRUE(testing::wait_for([&] { return count(inject_log, "move") >= 3; }, watched, 30s)) << diagnostics();
  ASSERT_TRUE(platform::press_key_through_socket(keyboard, left_shift, false));
  // The three moves are already logged, so this zero covers a drag that did happen with the key
  // down.
  EXPECT_EQ(count(inject_log, "down"), 0) << diagnostics();

  settings.page("stopRecording");
  // The property must be gone before the key goes down again, or the press could still fall into
  // the recording.
  ASSERT_EQ(settings.dump()["properties"], json::array());
  ASSERT_TRUE(platform::press_key_through_socket(keyboard, left_shift, true));
  ASSERT_TRUE(testing::wait_for([&] { return count(inject_log, "down") == 1; }, watched, 30s))
      << "after the recording the draw key presses the button again\n"
      << diagnostics();
  ASSERT_TRUE(platform::press_key_through_socket(keyboard, left_shift, false));
  ASSERT_TRUE(testing::wait_for([&] { return count(inject_log, "up") == 1; }, watched, 30s)) << diagnostics();

  // The finger lifts only after "up" is logged, so that release came from the key and not from the
  // finger.
  ASSERT_TRUE(cable.ipad.write_stdin("lift\n"));
  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
}

} // namespace
} // namespace tessaline
