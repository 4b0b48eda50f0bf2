#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/records/control_request.hpp"
#include "app/settings/control_requests.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_input_flags.hpp"
#include "support/clock.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/injection_log.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

// How a receiver end-to-end test starts tessaline-app, what it reads from the running receiver (its log, status record
// and injection log), what it leaves in its control inbox as the settings program would, and how it stops the receiver.
namespace tessaline::testing {

// The pen frame flags as the injection log writes them, a plain JSON number.
inline constexpr int pointer_flag_down = static_cast<int>(platform::POINTER_FLAG_DOWN);
inline constexpr int pointer_flag_up = static_cast<int>(platform::POINTER_FLAG_UP);

// A file the receiver writes, as text; empty while it is not there.
inline std::string read_file(const std::filesystem::path& path) { return read_bytes(path); }

// The status record; none while it is missing or half written.
inline std::optional<nlohmann::json> read_status(const std::filesystem::path& path) {
  auto status = nlohmann::json::parse(read_file(path), nullptr, false);
  if (status.is_discarded())
    return std::nullopt;
  return status;
}

// Reads the status record into `status` until `condition` holds for it, checked whenever something changes in one of
// `folders`, for at most `bound`; `status` keeps the last record read.
inline bool status_holds(const std::filesystem::path& status_path, std::optional<nlohmann::json>& status,
                         const std::function<bool(const nlohmann::json&)>& condition,
                         const std::vector<std::filesystem::path>& folders, std::chrono::milliseconds bound) {
  return wait_for(
      [&] {
        status = read_status(status_path);
        return status && condition(*status);
      },
      folders, bound);
}

// tessaline-app from an installation of its own, in the session's home and runtime folder, its cable at `mux_address`:
// one display, its input written to inject.jsonl in the session's folder, a debug log, and loopback only.
inline Result<platform::ChildProcess> start_receiver(const PrivateSession& session, const std::string& mux_address) {
  return platform::ChildProcess::start(
      {.argv = {install_receiver(session.root() / "install").string(), "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=" + mux_address,
                       "TESSALINE_INJECT_LOG=" + (session.root() / "inject.jsonl").string(),
                       std::string("TESSALINE_DISPLAYS=") + TESSALINE_FIXTURES_DIR + "/startup/one_display.json",
                       "TESSALINE_LOG=debug", "TESSALINE_NETWORK_INTERFACES=lo", "LANG=C.UTF-8"}});
}

// A request as the settings program leaves it, through its own writer: the test's home must be the receiver's, so
// that the request lands in `data_dir`'s inbox.
inline void write_request(const std::filesystem::path& data_dir, const records::ControlRequest& request) {
  auto written = settings::write_control_request(request);
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_EQ(written->path.parent_path(), data_dir / "control");
}

// The same for `command`, asked now.
inline void write_request(const std::filesystem::path& data_dir, const records::ControlCommand& command) {
  auto written = settings::write_control_command(command);
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_EQ(written->path.parent_path(), data_dir / "control");
}

// Asks the receiver to quit, as the end of the user's session does, and expects it gone within 20 s with exit
// code 0.
inline void stop_receiver(platform::ChildProcess& receiver) {
  using namespace std::chrono_literals;
  receiver.terminate();
  auto exit = receiver.wait(20s);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
}

} // namespace tessaline::testing
