/*
 * Lets two writers change one config.toml and checks that neither undoes the other. The first
 * writer is a running receiver, driven through its tray. The second is a settings record held in
 * the test process, read before the tray click and therefore out of date when it saves. Each saved
 * edit is followed by a posted message to the receiver, and the results are read back from the
 * file and from the tray's menu dump.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config/config_members.hpp"
#include "app/config/display_profiles.hpp"
#include "app/settings/page_settings.hpp"
#include "app/tray/tray_loop.hpp"
#include "injector/display_enumeration.hpp"
#include "platform/child_process.hpp"
#include "platform/display_source.hpp"
#include "platform/tray_host.hpp"
#include "platform/window_messages.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

// Searches depth first through nested "children". False means either an unchecked item or an id
// that is not in the menu, so this can prove a check mark but not its absence.
bool item_checked(const nlohmann::json& items, std::string_view id) {
  for (const auto& item : items) {
    if (item["id"] == id)
      return item.value("checked", false);
    if (item.contains("children") && item_checked(item["children"], id))
      return true;
  }
  return false;
}

// The two keys as Python's own TOML reader sees them.
std::string mapping_and_gamma(const std::filesystem::path& config_path) {
  // tomllib needs Python 3.11 or later. A missing key prints as None, and print adds the newline
  // that the exact comparisons below include.
  auto python = platform::ChildProcess::start({{"python3", "-c",
                                                "import sys, tomllib\n"
                                                "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                                                "print(d.get('pencil_mapping'), d.get('gamma'))\n",
                                                config_path.string()},
                                               {},
                                               false,
                                               true,
                                               false})
                    .value();
  return python.read_stdout_to_end(60s).value_or("?");
}

// The settings window's two records: the stored copy and the view built from it over the display list.
struct SettingsSide {
  config::Config stored;
  config::Config view;
  std::vector<injector::DisplayEntry> displays;

  // Must follow each change of `stored`: the view is a separate copy, and the display mapping is
  // selected into it alone, so `stored` stays as it was saved.
  void rebuild() {
    view = stored;
    config::select_display_mapping(view, displays, std::nullopt);
  }
  // A failed ASSERT here leaves this method only; the calling test runs on with the old record.
  void set(std::string_view key, const nlohmann::json& value) {
    settings::PageSettingContext context{nullptr, displays, std::nullopt, false};
    auto saved = settings::save_page_setting(stored, view, key, value, context);
    ASSERT_TRUE(saved) << saved.error().message;
    // The outer result tells of failure, the inner one is empty when there was nothing to save.
    ASSERT_TRUE(*saved) << key << " changed nothing";
    stored = **saved;
    rebuild();
    // The wake-up the settings program posts after a save, so the receiver reads the file now.
    auto posted = platform::post_window_message(tray::listener_window_class, {tray::control_inbox_message, 0, 0});
    EXPECT_TRUE(posted && *posted);
  }
};

// A change the receiver saved after the settings window read the file survives the window's own edit, and the
// window's edit reaches the receiver's tray.
TEST(SettingsEdits, TheReceiversChangeAndTheUsersEditBothReachTheFileAndTheTray) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto config_path = data_dir / "config.toml";
  testing::ScopedEnvironment displays_file("TESSALINE_DISPLAYS",
                                           std::string(TESSALINE_FIXTURES_DIR) + "/startup/one_display.json");
  auto cable = testing::start_cabled_ipad({"--usb"}, "SETTINGS-EDIT-IPAD");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;
  std::optional<nlohmann::json> status;
  ASSERT_TRUE(testing::status_holds(
      data_dir / "status.json", status, [](const nlohmann::json& s) { return s["connected"] == true; },
      {session.home(), data_dir}, 30s))
      << read_file(data_dir / "tessaline.log");

  SettingsSide settings;
  settings.displays = injector::list_displays(*platform::make_display_source());
  // An empty result without an error falls back to the defaults. This read has to come before the
  // tray click, or the record would already hold the receiver's change.
  auto read = config::read_config_locked();
  ASSERT_TRUE(read) << read.error().message;
  settings.stored = read->value_or(config::default_config());
  settings.rebuild();

  ASSERT_EQ(platform::ask_tray("click pencil-relative", 5s).value_or("?"), "ok");
  // The receiver's save must be in the file before the window's edit. Otherwise the edit could
  // land first and the test would not show a stale record being merged.
  ASSERT_TRUE(
      testing::wait_for([&] { return mapping_and_gamma(config_path).starts_with("Relative"); }, {data_dir}, 20s))
      << read_file(config_path);

  // The window still holds its older copy, with Absolute.
  settings.set("gamma", 1.5);
  EXPECT_EQ(mapping_and_gamma(config_path), "Relative 1.5\n") << read_file(config_path);

  // The first save must have brought Relative into play: measured against the old Absolute this
  // edit would change nothing, and set() would fail.
  settings.set("pencilMappingMode", "absolute");
  nlohmann::json dump;
  EXPECT_TRUE(testing::wait_for(
      [&] {
        // Parsing without exceptions turns a broken answer into a discarded value, and a missing
        // answer becomes an object without "menu"; both lead to another try.
        dump = nlohmann::json::parse(platform::ask_tray("dump", 5s).value_or("{}"), nullptr, false);
        return !dump.is_discarded() && dump.contains("menu") && item_checked(dump["menu"], "pencil-absolute");
      },
      {}, 5s, 50ms))
      << dump << read_file(data_dir / "tessaline.log");
  EXPECT_EQ(mapping_and_gamma(config_path), "Absolute 1.5\n");

  testing::stop_receiver(*receiver);
}

} // namespace
} // namespace tessaline
