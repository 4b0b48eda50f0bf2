#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/files/atomic_write.hpp"
#include "app/records/control_request.hpp"
#include "platform/child_process.hpp"
#include "support/clock.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string bin = std::string(TESSALINE_BIN_DIR);
const std::string fixtures = std::string(TESSALINE_FIXTURES_DIR) + "/startup";

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<nlohmann::json> read_status(const fs::path& path) {
  auto status = nlohmann::json::parse(read_file(path), nullptr, false);
  if (status.is_discarded())
    return std::nullopt;
  return status;
}

// A request as the settings program leaves it: atomically, under its time-ordered name.
void write_request(const fs::path& data_dir, const records::ControlRequest& request, std::uint64_t sequence) {
  const fs::path path = data_dir / "control" /
                        records::control_request_file_name(request.time.requested_at_unix_ms,
                                                           static_cast<std::uint32_t>(::getpid()), sequence);
  auto written = files::write_file_atomic(path, records::serialize_command_envelope(request),
                                          files::AtomicWritePolicy::control_request_file());
  ASSERT_TRUE(written) << written.error().message;
}

// The receiver with a cabled iPad publishes its connection in status.json; a Settings request naming the revision it
// read there ends the cable session, and the same request made more than five minutes ago does nothing.
TEST(ReceiverStatusAndControl, DisconnectRequestEndsTheCableSession) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";

  auto cable = testing::start_cabled_ipad({"--usb"}, "STATUS-IPAD-SERIAL");
  const std::string& mux_address = cable.mux_address;

  auto receiver = platform::ChildProcess::start(
      {.argv = {bin + "/tessaline-app", "--settings-already-open"},
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=" + mux_address,
                       "TESSALINE_INJECT_LOG=" + (session.root() / "inject.jsonl").string(),
                       "TESSALINE_DISPLAYS=" + fixtures + "/one_display.json", "TESSALINE_LOG=debug",
                       "TESSALINE_NETWORK_INTERFACES=lo", "LANG=C.UTF-8"}});
  ASSERT_TRUE(receiver) << receiver.error().message;

  std::optional<nlohmann::json> status;
  const bool connected = testing::wait_for(
      [&] {
        status = read_status(status_path);
        return status && (*status)["connected"] == true;
      },
      {session.home(), data_dir}, 30s);
  ASSERT_TRUE(connected) << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_EQ((*status)["transport"], "USB");
  ASSERT_TRUE((*status)["device_name"].is_string());
  EXPECT_FALSE((*status)["device_name"].get<std::string>().empty());
  EXPECT_TRUE((*status)["label"].get<std::string>().starts_with("Connected via USB \u2014 ")) << (*status)["label"];
  const auto revision = (*status)["connection_revision"].get<std::uint64_t>();

  const auto now = static_cast<std::uint64_t>(system_clock().unix_millis());
  const records::ControlCommand disconnect = records::command::DisconnectForRevision{revision};
  write_request(data_dir, {records::RequestTime{now - 300001, std::nullopt}, disconnect}, 0);
  ASSERT_TRUE(testing::wait_for(
      [&] {
        return read_file(data_dir / "tessaline.log").find("ignored a stale Settings command") != std::string::npos;
      },
      {data_dir, data_dir / "control"}, 20s))
      << read_file(data_dir / "tessaline.log");
  status = read_status(status_path);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["connected"], true) << "a stale request is not obeyed";

  write_request(data_dir, {records::RequestTime{now, std::nullopt}, disconnect}, 1);
  const bool disconnected = testing::wait_for(
      [&] {
        status = read_status(status_path);
        return status && (*status)["connected"] == false;
      },
      {data_dir}, 20s);
  EXPECT_TRUE(disconnected) << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_TRUE(fs::is_empty(data_dir / "control"));

  receiver->terminate();
  auto exit = receiver->wait(20s);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  EXPECT_FALSE(fs::exists(status_path)) << "the receiver removes its status on the way out";
}

} // namespace
} // namespace tessaline
