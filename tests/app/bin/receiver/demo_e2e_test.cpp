/*
 * Plays one scripted stroke from a simulated cabled iPad through the receiver, then checks the
 * injected pen frames and the tray's tooltip. Both waits only gather what they saw, and the
 * receiver is stopped before the results are asserted. The tooltip has to be fetched while the
 * receiver runs, whereas the frames are read from the log afterwards.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "platform/tray_host.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;

const std::string bin = std::string(TESSALINE_BIN_DIR);
const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";

using testing::lifts;
using testing::pen_frames;
using testing::pointer_flag_down;
using testing::read_file;

// The demo's path as separate processes: ipad-sim plays a cabled iPad drawing one stroke, usbmux-sim the
// multiplexer service, and tessaline-app takes the stroke through them into the injection log.
TEST(ReceiverDemo, CabledStrokeLandsInTheInjectionLog) {
  testing::PrivateSession session;
  const auto inject_log = session.root() / "inject.jsonl";
  const auto data_dir = session.home() / ".tessaline";

  auto cable = testing::start_cabled_ipad(
      {"--usb", "--script", fixtures + "/demo_stroke.jsonl", "--record", (session.root() / "ipad.jsonl").string()},
      "DEMO-IPAD-SERIAL");
  const std::string& mux_address = cable.mux_address;

  auto receiver = platform::ChildProcess::start(
      {.argv = {testing::install_receiver(session.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=" + mux_address,
                       "TESSALINE_INJECT_LOG=" + inject_log.string(),
                       "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json", "TESSALINE_NETWORK_INTERFACES=lo"}});
  ASSERT_TRUE(receiver) << receiver.error().message;

  // Until the pen is lifted.
  bool lifted = false;
  // The wait's own result is dropped; the outcome stays in lifted, so a missing stroke still lets
  // the receiver be stopped before the test fails.
  testing::wait_for(
      [&] {
        lifted = lifts(inject_log) > 0;
        return lifted;
      },
      {session.root(), session.home(), data_dir}, 30s);
  // The tray refreshes its tooltip from the status record on its one-second timer, which no file announces: it
  // is asked again every 50 ms.
  std::string tooltip;
  testing::wait_for(
      [&] {
        // When the tray gives no answer, the tooltip keeps its last value, at first empty, and the
        // next round asks again.
        if (auto tray = platform::ask_tray("dump", 5s))
          tooltip = nlohmann::json::parse(*tray)["tooltip"].get<std::string>();
        return tooltip.starts_with("Tessaline — Connected via USB");
      },
      {}, 20s, 50ms);

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));

  ASSERT_TRUE(lifted) << read_file(data_dir / "tessaline.log") << read_file(inject_log)
                      << read_file(session.root() / "ipad.jsonl");
  const auto frames = pen_frames(inject_log);
  auto down = std::find_if(frames.begin(), frames.end(), [](const nlohmann::json& frame) {
    return (frame["flags"].get<int>() & pointer_flag_down) != 0;
  });
  // Fatal, because the lines below dereference down and search from it.
  ASSERT_NE(down, frames.end());
  EXPECT_NEAR((*down)["x"].get<int>(), 960, 1);
  EXPECT_NEAR((*down)["y"].get<int>(), 540, 1);
  // The search starts at the press, so earlier frames cannot satisfy it, and it accepts any number
  // of frames in between. A match lies within 1439 to 1441 across and 269 to 271 down, which is
  // 480 right of and 270 above the press at (960, 540), give or take a pixel for rounding.
  auto moved = std::find_if(down, frames.end(), [](const nlohmann::json& frame) {
    return std::abs(frame["x"].get<int>() - 1440) <= 1 && std::abs(frame["y"].get<int>() - 270) <= 1;
  });
  EXPECT_NE(moved, frames.end());
  EXPECT_TRUE(tooltip.starts_with("Tessaline — Connected via USB — ")) << tooltip;
}

} // namespace
} // namespace tessaline
