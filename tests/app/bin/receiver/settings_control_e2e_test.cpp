// The settings window's side of the receiver, as the user sees it: what it reads of the running receiver's
// status.json, and what its requests and wake-ups make the receiver do.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/settings/control_requests.hpp"
#include "app/settings/status_queries.hpp"
#include "app/settings/status_reader.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::read_file;

TEST(SettingsSideOfTheReceiver, ReadsItsStatusAndItsRequestsAreCarriedOut) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";
  const auto control = data_dir / "control";
  const auto log = data_dir / "tessaline.log";

  auto cable = testing::start_cabled_ipad({"--usb"}, "SETTINGS-IPAD-SERIAL");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;

  std::optional<nlohmann::json> raw;
  ASSERT_TRUE(testing::status_holds(
      status_path, raw, [](const nlohmann::json& s) { return s["connected"] == true; }, {session.home(), data_dir},
      30s))
      << read_file(status_path) << read_file(log);

  // The receiver may rename the iPad once it describes itself; the settings side reads whatever was written last,
  // so its reading is compared with the file's as one JSON reader sees it at the same time.
  std::optional<settings::SettingsStatusSnapshot> read;
  std::string read_error;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        auto snapshot = settings::read_status_file();
        if (!snapshot) {
          read_error = snapshot.error().message;
          return false;
        }
        raw = testing::read_status(status_path);
        read = snapshot->value_or(settings::SettingsStatusSnapshot{});
        return *snapshot && raw && (*raw)["updated_at_unix_ms"] == read->updated_at_unix_ms &&
               (*raw)["device_name"] == read->device_name.value_or("");
      },
      {data_dir}, 20s))
      << read_error << " in " << read_file(status_path);
  const settings::SettingsStatusSnapshot& status = *read;
  EXPECT_TRUE(settings::status_snapshot_is_fresh(status));
  EXPECT_TRUE(status.connected);
  ASSERT_TRUE(status.device_name) << read_file(status_path);
  EXPECT_NE(status.device_name->find("iPad"), std::string::npos) << *status.device_name;
  EXPECT_EQ(status.transport, "USB");
  EXPECT_TRUE(status.usb_attached);
  EXPECT_FALSE(settings::find_status_device(status, status.usb_attached ? status.usb_attached->id : "", false))
      << "nothing is selected while connected";
  const std::uint64_t revision = status.connection_revision;

  // A request for the revision before: the receiver takes it and does nothing.
  auto stale = settings::write_control_command_and_notify(records::command::DisconnectForRevision{revision - 1});
  ASSERT_TRUE(stale) << stale.error().message;
  const std::string ignored = fmt::format("ignored DisconnectForRevision for connection revision {}", revision - 1);
  ASSERT_TRUE(
      testing::wait_for([&] { return read_file(log).find(ignored) != std::string::npos; }, {data_dir, control}, 20s))
      << read_file(log);
  EXPECT_FALSE(fs::exists(stale->path));
  auto still = settings::read_status_file();
  ASSERT_TRUE(still && *still) << read_file(status_path);
  EXPECT_TRUE((*still)->connected);
  EXPECT_EQ((*still)->connection_revision, revision);

  // The revision it shows ends the session.
  auto disconnect = settings::write_control_command_and_notify(records::command::DisconnectForRevision{revision});
  ASSERT_TRUE(disconnect) << disconnect.error().message;
  ASSERT_TRUE(testing::status_holds(
      status_path, raw, [](const nlohmann::json& s) { return s["connected"] == false; }, {data_dir}, 20s))
      << read_file(status_path) << read_file(log);
  auto after = settings::read_status_file();
  ASSERT_TRUE(after && *after) << read_file(status_path);
  EXPECT_FALSE((*after)->connected);
  EXPECT_TRUE(settings::status_snapshot_is_fresh(**after));

  // A rescan and its wake-up: the receiver takes the request out of its inbox.
  auto rescan = settings::write_control_command_and_notify(records::command::Rescan{});
  ASSERT_TRUE(rescan) << rescan.error().message;
  EXPECT_TRUE(testing::wait_for([&] { return !fs::exists(rescan->path) && fs::is_empty(control); }, {control}, 20s))
      << read_file(log);

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
  auto gone = settings::read_status_file();
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_FALSE(*gone) << "the receiver removes its status on the way out";
}

} // namespace
} // namespace tessaline
