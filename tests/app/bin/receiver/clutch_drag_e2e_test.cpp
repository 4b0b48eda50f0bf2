/*
 * Runs the installed receiver as a child process between a simulated cabled iPad and a keyboard
 * socket, and judges it by the injection log it writes. The log is read from the start at each
 * check and reduced to an ordered list of pointer steps, so the test can ask what happened between
 * a press and a release. Each input, whether a key event or a line on the iPad's stdin, is sent
 * only once the log shows the effect of the one before, so the order does not depend on timing.
 */
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "platform/desktop_input_flags.hpp"
#include "platform/linux/keyboard_socket.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;

const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";
constexpr std::uint16_t left_shift = 0xA0;

using testing::read_file;

// The log is read while the receiver may still be appending to it. Parsing with exceptions off
// turns a half-written last line into a discarded value, which is skipped here and picked up whole
// by a later read.
std::vector<nlohmann::json> json_lines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_discarded())
      entries.push_back(std::move(entry));
  }
  return entries;
}

// What the desktop received, as the test reads it: the left button's presses and releases and the pointer moves.
struct PointerLog {
  std::vector<std::string> steps; // "move", "down", "up" in order

  static PointerLog read(const std::filesystem::path& log) {
    PointerLog pointer;
    for (const auto& entry : json_lines(log)) {
      const auto kind = entry.value("kind", "");
      if (kind == "cursor") {
        pointer.steps.push_back("move");
      } else if (kind == "mouse") {
        // One entry can carry several flags and then yields several steps, in the fixed order
        // move, down, up. An entry with both the move and the left-down flag becomes "move",
        // "down", so its move does not count as made while held.
        const auto flags = entry.value("flags", 0U);
        if ((flags & platform::MOUSEEVENTF_MOVE) != 0)
          pointer.steps.push_back("move");
        if ((flags & platform::MOUSEEVENTF_LEFTDOWN) != 0)
          pointer.steps.push_back("down");
        if ((flags & platform::MOUSEEVENTF_LEFTUP) != 0)
          pointer.steps.push_back("up");
      }
    }
    return pointer;
  }
  long count(const std::string& step) const { return std::count(steps.begin(), steps.end(), step); }
  // The moves after the first press and before the first release.
  long moves_while_held() const {
    // Without a press both searches end at steps.end() and the count is 0. Without a release the
    // range runs to the last step, which lets the test count moves while the button is still down.
    // For example, move, down, move, move, up, move gives 2.
    const auto down = std::find(steps.begin(), steps.end(), "down");
    const auto up = std::find(down, steps.end(), "up");
    return std::count(down, up, "move");
  }
};

// A cabled iPad drags one finger; holding the draw key at the keyboard turns the drag into a held left button, and
// letting the key go lets the button go.
TEST(ReceiverClutch, HoldingTheDrawKeyTurnsAFingerDragIntoAHeldLeftButton) {
  // Declared first and so destroyed last, after the processes that use its directories.
  testing::PrivateSession session;
  const auto inject_log = session.root() / "inject.jsonl";
  const auto ipad_record = session.root() / "ipad.jsonl";
  const auto keyboard = session.runtime() / "keyboard.sock";
  const auto data_dir = session.home() / ".tessaline";

  auto cable = testing::start_cabled_ipad(
      {"--usb", "--script", fixtures + "/finger_drag.jsonl", "--record", ipad_record.string()}, "DRAG-IPAD-SERIAL");
  auto& ipad = cable.ipad;
  const std::string& mux_address = cable.mux_address;

  auto receiver = platform::ChildProcess::start(
      {.argv = {testing::install_receiver(session.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=" + mux_address,
                       "TESSALINE_INJECT_LOG=" + inject_log.string(), "TESSALINE_KEYBOARD=" + keyboard.string(),
                       "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json", "TESSALINE_NETWORK_INTERFACES=lo"}});
  ASSERT_TRUE(receiver) << receiver.error().message;
  const std::vector<std::filesystem::path> watched{session.root(), session.home(), session.runtime(), data_dir};
  // GoogleTest evaluates a streamed message only when its assertion fails, so the files are read
  // as they stand at that moment.
  const auto diagnostics = [&] {
    return read_file(data_dir / "tessaline.log") + "\n--- injection log\n" + read_file(inject_log) +
           "\n--- iPad record\n" + read_file(ipad_record);
  };

  // The finger is on the glass: the pointer went to it, no button yet.
  ASSERT_TRUE(testing::wait_for([&] { return PointerLog::read(inject_log).count("move") >= 1; }, watched, 30s))
      << diagnostics();
  // This baseline ties the later press to the key: the finger alone has moved the pointer without
  // pressing.
  EXPECT_EQ(PointerLog::read(inject_log).count("down"), 0);

  auto pressed = platform::press_key_through_socket(keyboard, left_shift, true);
  ASSERT_TRUE(pressed) << pressed.error().message;
  ASSERT_TRUE(testing::wait_for([&] { return PointerLog::read(inject_log).count("down") == 1; }, watched, 30s))
      << "holding the draw key never pressed the button\n"
      << diagnostics();

  // The drag must wait for the logged press, because moves logged before "down" are not counted by
  // moves_while_held.
  ASSERT_TRUE(ipad.write_stdin("drag\n"));
  ASSERT_TRUE(testing::wait_for([&] { return PointerLog::read(inject_log).moves_while_held() >= 2; }, watched, 30s))
      << diagnostics();
  EXPECT_EQ(PointerLog::read(inject_log).count("up"), 0) << "the button stays down while the key is held";

  auto released = platform::press_key_through_socket(keyboard, left_shift, false);
  ASSERT_TRUE(released) << released.error().message;
  ASSERT_TRUE(testing::wait_for([&] { return PointerLog::read(inject_log).count("up") == 1; }, watched, 30s))
      << "letting the draw key go never released the button\n"
      << diagnostics();

  ASSERT_TRUE(ipad.write_stdin("lift\n"));
  // The iPad's own record tells when its script has ended; the injection log cannot, as the lift
  // is expected to add no release there.
  ASSERT_TRUE(testing::wait_for(
      [&] {
        for (const auto& entry : json_lines(ipad_record))
          if (entry.value("event", "") == "scriptDone")
            return true;
        return false;
      },
      watched, 30s))
      << diagnostics();

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
  // Read again after the stop, so that a second press or release logged late still breaks the
  // exact counts below.
  const auto pointer = PointerLog::read(inject_log);
  EXPECT_EQ(pointer.count("down"), 1) << diagnostics();
  EXPECT_EQ(pointer.count("up"), 1) << "lifting the finger after the key let go releases nothing more";
  EXPECT_GE(pointer.moves_while_held(), 2);
}

} // namespace
} // namespace tessaline
