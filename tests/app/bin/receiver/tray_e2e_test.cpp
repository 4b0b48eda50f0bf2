/*
 * Runs the real receiver and drives it through the tray's own text commands, "dump" and "click",
 * then checks each effect where it lands: status.json, config.toml or the log. The steps depend on
 * each other. The session has to be connected before the menu can list the iPad, and the
 * disconnect comes last because it ends the session the earlier checks need. find_item looks up
 * menu entries by id in each dump.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config/config_store.hpp"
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
namespace fs = std::filesystem;

using testing::read_file;
using testing::read_status;

// Searches depth first and returns a copy of the first match. Each item visited must have an "id",
// because operator[] on a const json has no defined result for a missing key.
nlohmann::json find_item(const nlohmann::json& items, std::string_view id) {
  for (const auto& item : items) {
    if (item["id"] == id)
      return item;
    if (item.contains("children"))
      if (auto child = find_item(item["children"], id); !child.is_null())
        return child;
  }
  // Becomes JSON null. Indexing that temporary by key gives null again, so a comparison on an
  // absent item fails instead of throwing.
  return nullptr;
}

// The tray of the real receiver with a cabled iPad: its menu names the iPad on the cable, its tooltip the connection;
// its Pencil mode item changes config.toml and its Disconnect ends the cable session.
TEST(ReceiverTray, ShowsTheCabledIpadAndItsItemsActOnTheReceiver) {
  testing::PrivateSession session; // this process finds tray.sock in the same runtime folder
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";
  auto cable = testing::start_cabled_ipad({"--usb"}, "TRAY-IPAD-SERIAL");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;

  std::optional<nlohmann::json> status;
  ASSERT_TRUE(testing::status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["connected"] == true; }, {session.home(), data_dir},
      30s))
      << read_file(data_dir / "tessaline.log");

  // The tray refreshes on its one-second timer, which no file announces: it is asked again every 50 ms.
  nlohmann::json dump;
  std::string label;
  const bool shown = testing::wait_for(
      [&] {
        auto answer = platform::ask_tray("dump", 5s);
        auto now = read_status(status_path);
        // Either source may not be ready yet; the next round asks both again. They are also read
        // at different moments, so a label that changes in between only costs another round.
        if (!answer || !now)
          return false;
        dump = nlohmann::json::parse(*answer);
        label = (*now)["label"].get<std::string>();
        const auto devices = find_item(dump["menu"], "connect")["children"];
        const bool wired = std::any_of(devices.begin(), devices.end(), [](const nlohmann::json& item) {
          return item["text"].get<std::string>().ends_with(" (USB-C)");
        });
        return wired && dump["tooltip"] == "Tessaline — " + label;
      },
      {}, 20s, 50ms);
  ASSERT_TRUE(shown) << dump << " / " << label;
  EXPECT_EQ(find_item(dump["menu"], "status")["text"], label);
  EXPECT_EQ(find_item(dump["menu"], "disconnect")["visible"], true);
  EXPECT_EQ(find_item(dump["menu"], "connect")["visible"], false);

  EXPECT_EQ(platform::ask_tray("click pencil-relative", 5s).value_or("?"), "ok");
  ASSERT_TRUE(testing::wait_for(
      [&] {
        auto saved = config::read_config_file(data_dir / "config.toml");
        return saved && *saved && (*saved)->pencil_mapping == config::PencilMapping::Relative;
      },
      {data_dir}, 20s))
      << read_file(data_dir / "config.toml");
  // With no answer, "{}" has no menu and the lookup ends in null, which is not true, so the check
  // fails without an exception.
  EXPECT_EQ(find_item(nlohmann::json::parse(platform::ask_tray("dump", 5s).value_or("{}"))["menu"],
                      "pencil-relative")["checked"],
            true);

  EXPECT_EQ(platform::ask_tray("click disconnect", 5s).value_or("?"), "ok");
  EXPECT_TRUE(testing::status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["connected"] == false; }, {data_dir}, 20s))
      << read_file(status_path) << read_file(data_dir / "tessaline.log");
  // The status shows only that the session ended; this line ties the end to the tray.
  EXPECT_NE(read_file(data_dir / "tessaline.log").find("[tray] ended the cable session"), std::string::npos);

  testing::stop_receiver(*receiver);
}

} // namespace
} // namespace tessaline
