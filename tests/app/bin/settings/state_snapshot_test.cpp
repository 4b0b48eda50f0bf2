/*
 * Checks how backend state becomes the JSON snapshot for the settings page, and how the list of
 * preferred UI languages is put together. The golden cases load a folder into a Fixture, pass its
 * state and context to build_state_snapshot and compare the result with the folder's
 * snapshot.json. Most other snapshot tests start from the no_status folder, change a few fields in
 * memory and look only at the members those fields decide. Each load reads the files afresh, so a
 * change made in one test does not reach another. The language tests need no snapshot: they pass
 * lists in directly or set locale variables.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/config/config_text.hpp"
#include "app/records/pencil_catalog.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "app/settings/status_reader.hpp"
#include "app/update/update_staging.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path snapshot_fixtures = fs::path(TESSALINE_FIXTURES_DIR) / "settings" / "snapshots";

// Binary mode keeps line endings as they are, which the golden comparison depends on. A file that
// cannot be opened gives an empty string: for state.json the parse then throws, and for a golden
// file the comparison fails.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Tokens the reader can follow: the revision and the identifier they stand for.
std::string readable_token(std::uint64_t revision, std::string_view id) {
  // Revision 5 and id "ble:other" give "token-5-ble:other", so an expected value shows both inputs
  // at once.
  return "token-" + std::to_string(revision) + "-" + std::string(id);
}

// A missing or unknown name gives idle, so a misspelt state in a case folder shows up only as a
// golden mismatch. A version or message that its state needs is read with at(), which throws when
// absent. The ready-to-install state cannot be described this way, as it needs a staged update;
// the UpdateStates test builds one by hand.
SettingsUpdateState update_state_of(const json& described) {
  const auto name = described.value("state", std::string("idle"));
  if (name == "checking")
    return UpdateChecking{};
  if (name == "upToDate")
    return UpdateUpToDate{};
  if (name == "available")
    return UpdateAvailable{described.at("version").get<std::string>()};
  if (name == "downloading")
    return UpdateDownloading{described.at("version").get<std::string>(), std::make_shared<std::atomic<bool>>(false)};
  if (name == "installing")
    return UpdateInstalling{};
  if (name == "failed")
    return UpdateFailed{described.at("message").get<std::string>()};
  return UpdateIdle{};
}

struct Fixture {
  BackendState state;
  SnapshotContext context;
};

// A case folder: state.json (what the backend holds besides its configuration and status), config.toml and
// status.json when the case has them, and the expected snapshot.json.
Fixture load_case(const fs::path& folder) {
  // state.json is the one input a case must have. Without config.toml or status.json the state
  // keeps its default configuration, or no status.
  const json described = json::parse(read_text(folder / "state.json"));
  Fixture fixture;
  auto& state = fixture.state;
  if (fs::exists(folder / "config.toml")) {
    auto config = config::read_config_text(read_text(folder / "config.toml"));
    // EXPECT lets the function go on after a failure, so the result is tested again before it is
    // dereferenced. The message has the same guard because error() may be called only when there
    // is no value.
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().message);
    if (config)
      state.config_view = *config;
  }
  if (fs::exists(folder / "status.json")) {
    auto status = settings::parse_status_snapshot(read_text(folder / "status.json"));
    EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().message);
    if (status)
      state.status = *status;
  }
  // Key, name, position and size are required and throw when missing. The DPI falls back to 96 and
  // primary to false, so a case can leave those out.
  for (const auto& display : described.value("displays", json::array())) {
    injector::DisplayEntry entry;
    entry.key = display.at("key");
    entry.name = display.at("name");
    entry.x = display.at("x");
    entry.y = display.at("y");
    entry.width = display.at("width");
    entry.height = display.at("height");
    entry.dpi_x = display.value("dpiX", 96u);
    entry.dpi_y = display.value("dpiY", 96u);
    entry.primary = display.value("primary", false);
    state.displays.push_back(entry);
  }
  state.preferred_languages = described.value("languages", std::vector<std::string>{});
  state.update_state = update_state_of(described.value("update", json::object()));
  // The optional fields are set only when the case names them, because absent and zero differ: a
  // progress of 0 is a known value, while no progress is shown as null.
  if (described.contains("downloadProgress"))
    state.download_progress = described["downloadProgress"].get<int>();
  if (described.contains("dismissedIssue"))
    state.dismissed_issue = described["dismissedIssue"].get<std::uint64_t>();
  if (described.contains("loginError"))
    state.login_error = described["loginError"].get<std::string>();
  state.forget_notice = described.value("forgetNotice", false);
  state.launch_at_sign_in = described.value("launchAtSignIn", false);
  state.pencil_revision = described.value("pencilRevision", 0u);
  state.pencil_load_failed = described.value("pencilLoadFailed", false);
  state.pencil_shortcuts.version = 1;
  fixture.context.in_app_updates = described.value("inAppUpdates", true);
  fixture.context.chinese = described.value("chinese", false);
  fixture.context.device_token = readable_token;
  // This uses the in-app flag read from the case, so it must come after the context has been
  // filled.
  state.system_settings = snapshot_system_settings(fixture.context.in_app_updates);
  return fixture;
}

// The catalog is the store's own, compared whole; the rest of the text against the golden file.
std::string golden_text(json snapshot) {
  // The snapshot is passed by value, so erasing here leaves the caller's copy whole. Object
  // members are kept sorted by name, which makes the indented text stable, and the golden files
  // must end with one newline.
  snapshot.erase("pencilCatalog");
  return snapshot.dump(2) + "\n";
}

// The parameter is the folder name and also becomes the test's name, so a new folder may use only
// letters, digits and underscores.
class GoldenSnapshotTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenSnapshotTest, GivesTheExpectedText) {
  const auto folder = snapshot_fixtures / GetParam();
  const auto fixture = load_case(folder);
  const json snapshot = build_state_snapshot(fixture.state, fixture.context);
  // Dumping and parsing again gives the catalog the same JSON type as the snapshot, so members are
  // compared by name whatever order the serializer wrote them in.
  EXPECT_EQ(snapshot["pencilCatalog"], json::parse(records::serialize_catalog(records::windows_catalog()).dump()));
  EXPECT_EQ(golden_text(snapshot), read_text(folder / "snapshot.json"));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenSnapshotTest,
                         ::testing::Values("no_status", "wifi_connected", "usb_connected", "pending_pairing",
                                           "usb_driver_missing", "usb_driver_missing_chinese"),
                         [](const auto& info) { return info.param; });

Fixture no_status_fixture() { return load_case(snapshot_fixtures / "no_status"); }

TEST(StateSnapshotTest, TheStoreCatalogReplacesTheDefaultWithoutAWindowsProgram) {
  const auto snapshot = build_state_snapshot(no_status_fixture().state, no_status_fixture().context);
  // This shows that the two catalogs differ. If they were equal, the next check would pass
  // whichever one the snapshot used.
  EXPECT_NE(snapshot["pencilCatalog"], json::parse(records::serialize_catalog(records::base_catalog()).dump()));
  EXPECT_EQ(snapshot["pencilCatalog"], json::parse(records::serialize_catalog(records::windows_catalog()).dump()));
}

// JSON has no notation for NaN or infinity, and the library writes such floats as null when
// dumping. is_null() looks at the stored value instead, so the snapshot itself must hold null and
// not a float that merely prints as one.
TEST(StateSnapshotTest, NonFiniteFloatsAreNullAndTheTextRepeats) {
  auto fixture = no_status_fixture();
  fixture.state.config_view.pencil_relative_pointer_speed = std::numeric_limits<double>::quiet_NaN();
  fixture.state.config_view.finger_relative_pointer_speed = std::numeric_limits<double>::infinity();
  const auto first = build_state_snapshot(fixture.state, fixture.context);
  EXPECT_TRUE(first["settings"]["pencilSpeed"].is_null());
  EXPECT_TRUE(first["settings"]["fingerSpeed"].is_null());
  EXPECT_EQ(first.dump(), build_state_snapshot(fixture.state, fixture.context).dump());
}

// The fixture is loaded and the first text taken while the data folder exists. The folder is then
// removed and the build repeated: the same text shows that nothing is read from there, and the
// empty home and runtime folders show that nothing is written.
TEST(StateSnapshotTest, TouchesNoFile) {
  testing::PrivateSession session;
  const auto data = session.home() / ".tessaline";
  fs::create_directories(data);
  auto fixture = load_case(snapshot_fixtures / "wifi_connected");
  const auto before = build_state_snapshot(fixture.state, fixture.context).dump();
  fs::remove_all(data);
  EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context).dump(), before);
  EXPECT_TRUE(fs::is_empty(session.home())) << "nothing was made again";
  EXPECT_TRUE(fs::is_empty(session.runtime()));
}

// Revision 5 is relied on by later tests: it is the number in the expected device token and the
// one the dismissed issue has to match.
settings::SettingsStatusSnapshot idle_status() {
  settings::SettingsStatusSnapshot status;
  status.connection_revision = 5;
  status.state = "idle";
  return status;
}

// Each edit is applied to a fresh idle_status(), so a row lists only what differs from idle. A
// null issue is a real null in the snapshot, unlike a null hint, which stands for an absent
// member.
struct IssueCase {
  std::string name;
  std::function<void(settings::SettingsStatusSnapshot&)> edit;
  json issue;
  std::string availability;
  json hint; // null: no usbDriverHint member
};

TEST(StateSnapshotTest, IssuesAvailabilityAndTheDriverHint) {
  using S = settings::SettingsStatusSnapshot;
  const std::vector<IssueCase> cases{
      {"firewall text", [](S& s) { s.connection_error = "Wi-Fi network access denied"; }, "firewall", "available",
       nullptr},
      {"firewall flag without discoveries", [](S& s) { s.wifi_access_denied = true; }, "firewall", "available",
       nullptr},
      {"radio off", [](S& s) { s.connection_error = "The radio reports error 0x800710DF"; }, "poweredOff", "poweredOff",
       nullptr},
      {"radio off while Wi-Fi is there",
       [](S& s) {
         // The same error text as the row above, but with Wi-Fi available the missing radio no
         // longer counts as an issue, and availability stays "available".
         s.connection_error = "The radio reports error 0x800710DF";
         s.wifi_available = true;
       },
       nullptr, "available", nullptr},
      {"refused over Bluetooth", [](S& s) { s.connection_error = "Access is denied"; }, "unauthorized", "unauthorized",
       nullptr},
      {"USB software missing",
       [](S& s) {
         // The odd capitals show that the text is matched without regard to case. This is the one
         // row that yields the driver hint: the USB transport alone is not enough, as the next row
         // shows.
         s.connection_error = "Install iTuNeS first";
         s.connection_error_transport = "USB";
       },
       "usbError", "available", "Install Apple Devices to connect over USB-C."},
      {"USB handshake",
       [](S& s) {
         s.connection_error = "handshake failed";
         s.connection_error_transport = "USB";
       },
       "handshake", "available", nullptr},
      {"USB error field alone", [](S& s) { s.usb_error = "cable went away"; }, "usbError", "available", nullptr},
      {"Wi-Fi error without text", [](S& s) { s.connection_error_transport = "Wi-Fi"; }, "handshake", "available",
       nullptr},
      {"Wi-Fi error with text",
       [](S& s) {
         // "powered off" would point to the radio, but the error is marked as coming from Wi-Fi,
         // so it is reported as a handshake problem and availability is untouched.
         s.connection_error = "powered off";
         s.connection_error_transport = "Wi-Fi";
       },
       "handshake", "available", nullptr},
      {"no issue while pairing",
       [](S& s) {
         // The text alone would give an issue, but pairing hides it and keeps availability at
         // "available". Being connected does the same in the next row.
         s.connection_error = "powered off";
         s.state = "pairing";
       },
       nullptr, "available", nullptr},
      {"no issue while connected",
       [](S& s) {
         s.connection_error = "powered off";
         s.connected = true;
       },
       nullptr, "available", nullptr},
  };
  auto fixture = no_status_fixture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = idle_status();
    c.edit(status);
    // The whole status is replaced on each pass, so the shared fixture carries nothing over from
    // the row before.
    fixture.state.status = status;
    const auto snapshot = build_state_snapshot(fixture.state, fixture.context);
    EXPECT_EQ(snapshot["connection"]["issue"], c.issue);
    EXPECT_EQ(snapshot["connection"]["availability"], c.availability);
    // The snapshot is const, and operator[] on a const JSON object requires the key to exist. So
    // absence is checked with contains(), and the hint is read only in rows that expect one.
    if (c.hint.is_null())
      EXPECT_FALSE(snapshot.contains("usbDriverHint"));
    else
      EXPECT_EQ(snapshot["usbDriverHint"], c.hint);
  }
}

TEST(StateSnapshotTest, ADismissedIssueStaysAwayUntilTheRevisionChanges) {
  auto fixture = no_status_fixture();
  auto status = idle_status();
  status.connection_error = "radio is off";
  fixture.state.status = status;
  // A dismissal is tied to a revision: 5 equals the status's revision and hides the issue, and
  // availability goes back to "available" with it. Once the revision is 6 the same error text
  // counts as a new issue, although dismissed_issue is still 5.
  fixture.state.dismissed_issue = 5;
  auto snapshot = build_state_snapshot(fixture.state, fixture.context);
  EXPECT_TRUE(snapshot["connection"]["issue"].is_null());
  EXPECT_EQ(snapshot["connection"]["availability"], "available");
  fixture.state.status->connection_revision = 6;
  snapshot = build_state_snapshot(fixture.state, fixture.context);
  EXPECT_EQ(snapshot["connection"]["issue"], "poweredOff");
  EXPECT_EQ(snapshot["connection"]["availability"], "poweredOff");
}

TEST(StateSnapshotTest, TheConnectedIPadIsNotListedAgainAsDiscovered) {
  auto fixture = no_status_fixture();
  auto status = idle_status();
  status.connected = true;
  status.transport = "Bluetooth";
  status.wireless_device_id = "ble:studio";
  settings::SettingsDeviceSnapshot studio;
  studio.id = "ble:studio";
  studio.name = "Studio";
  // The copy keeps the name "Studio" and changes only the id, so the connected device has to be
  // left out by id. Matching by name would drop both and leave an empty list.
  settings::SettingsDeviceSnapshot other = studio;
  other.id = "ble:other";
  status.discovered_devices = {studio, other};
  fixture.state.status = status;
  auto snapshot = build_state_snapshot(fixture.state, fixture.context);
  ASSERT_EQ(snapshot["connection"]["devices"].size(), 1u);
  EXPECT_EQ(snapshot["connection"]["devices"][0]["id"], "token-5-ble:other");
  EXPECT_FALSE(snapshot["connection"]["devices"][0].contains("current"));
  EXPECT_EQ(snapshot["connection"]["transport"], "bluetooth");
  // Over the cable the same iPad is only discovered, and listed.
  fixture.state.status->transport = "USB";
  // wireless_device_id is still set, but with USB as the transport it no longer hides the device,
  // so both entries are listed and there is nothing to forget.
  snapshot = build_state_snapshot(fixture.state, fixture.context);
  EXPECT_EQ(snapshot["connection"]["devices"].size(), 2u);
  EXPECT_EQ(snapshot["connection"]["canForget"], false);
}

TEST(StateSnapshotTest, BatteryLevels) {
  struct Case {
    std::optional<float> level;
    json battery;
  };
  // 0.425 is 42.5 percent and is shown as 43, so the level is rounded and not cut to 42. Both ends
  // of the range, 0 and 1, are valid. Values outside it give null, as does a missing level; they
  // are not clamped to 0 or 100.
  for (const auto& c : {Case{0.425F, 43}, Case{1.0F, 100}, Case{0.0F, 0}, Case{1.2F, nullptr}, Case{-0.1F, nullptr},
                        Case{std::nullopt, nullptr}}) {
    auto fixture = no_status_fixture();
    auto status = idle_status();
    status.device_info = protocol::DeviceInfo{};
    status.device_info->battery_level = c.level;
    fixture.state.status = status;
    EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context)["connection"]["battery"], c.battery)
        << (c.level ? *c.level : -1.0F);
  }
}

TEST(StateSnapshotTest, DrawKeyNames) {
  // The last two rows are the fallback: a name that is not recognised gives leftShift. "rightalt"
  // is among them because the match is case-sensitive, although it differs from "RightAlt" only in
  // its capitals.
  for (const auto& [stored, page] : std::vector<std::pair<std::string, std::string>>{{"LeftShift", "leftShift"},
                                                                                     {"RightAlt", "rightAlt"},
                                                                                     {"LeftControl", "leftControl"},
                                                                                     {"Space", "leftShift"},
                                                                                     {"rightalt", "leftShift"}}) {
    auto fixture = no_status_fixture();
    fixture.state.config_view.draw_clutch_key = stored;
    EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context)["settings"]["drawKey"], page) << stored;
  }
}

TEST(StateSnapshotTest, AreaModeIsTheEffectiveOne) {
  auto fixture = no_status_fixture();
  // A reference, so the edits below build on one another. With no mode stored, the mode is
  // derived: an unlocked aspect with the whole region is full, a width of 0.5 makes it custom, and
  // a locked aspect wins over the smaller region. A stored mode wins over both, as the last step
  // shows.
  auto& view = fixture.state.config_view;
  view.mapping_mode.reset();
  view.lock_aspect = false;
  EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context)["settings"]["areaMode"], "full");
  view.display_region.width = 0.5;
  EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context)["settings"]["areaMode"], "custom");
  view.lock_aspect = true;
  EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context)["settings"]["areaMode"], "matchAspect");
  view.mapping_mode = config::MappingMode::full;
  EXPECT_EQ(build_state_snapshot(fixture.state, fixture.context)["settings"]["areaMode"], "full");
}

TEST(StateSnapshotTest, NoSelectedDisplayIsNull) {
  auto fixture = no_status_fixture();
  fixture.state.displays.clear();
  EXPECT_TRUE(build_state_snapshot(fixture.state, fixture.context)["settings"]["display"].is_null());
}

TEST(StateSnapshotTest, UpdateStates) {
  // One state is described twice in the snapshot, under "updateState" and under "update", with
  // different words: upToDate is "current" there, and readyToInstall is "progress" with the action
  // "install". A change to a state has to keep both in step.
  struct Case {
    std::string name;
    SettingsUpdateState state;
    std::optional<int> progress;
    bool in_app;
    json update_state;
    json legacy;
  };
  auto staged =
      std::make_shared<update::StagedUpdate>(update::StagedUpdate{update::DownloadCacheGuard{{}}, {}, {}, {}, {}});
  staged->cache.disarm();
  // This differs from the 0.4.0 of the other rows, so the version shown for the ready state must
  // come from the staged manifest.
  staged->candidate.manifest.version = "0.4.1";
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // Progress is stored in percent and shown as a fraction, so 42 becomes 0.42. Only the
  // downloading state shows it: the ready row stores 100 and still expects null. Installing
  // borrows the status "checking" and adds an "installing" member that the other rows must not
  // have, since whole objects are compared.
  const std::vector<Case> cases{
      {"idle", UpdateIdle{}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "idle"},
            {"availableVersion", nullptr},
            {"downloadProgress", nullptr}},
       json{{"phase", "idle"}, {"value", ""}, {"windowsAction", nullptr}}},
      {"checking", UpdateChecking{}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", false},
            {"automaticallyChecks", true},
            {"status", "checking"},
            {"availableVersion", nullptr},
            {"downloadProgress", nullptr}},
       json{{"phase", "checking"}, {"value", ""}, {"windowsAction", nullptr}}},
      {"up to date", UpdateUpToDate{}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "upToDate"},
            {"availableVersion", nullptr},
            {"downloadProgress", nullptr}},
       json{{"phase", "current"}, {"value", ""}, {"windowsAction", nullptr}}},
      {"available", UpdateAvailable{"0.4.0"}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "available"},
            {"availableVersion", "0.4.0"},
            {"downloadProgress", nullptr}},
       json{{"phase", "available"}, {"value", "0.4.0"}, {"windowsAction", "download"}}},
      {"downloading at 42", UpdateDownloading{"0.4.0", flag}, 42, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "downloading"},
            {"availableVersion", "0.4.0"},
            {"downloadProgress", 0.42}},
       json{{"phase", "progress"}, {"value", ""}, {"windowsAction", "cancel"}}},
      {"downloading, progress unknown", UpdateDownloading{"0.4.0", flag}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "downloading"},
            {"availableVersion", "0.4.0"},
            {"downloadProgress", nullptr}},
       json{{"phase", "progress"}, {"value", ""}, {"windowsAction", "cancel"}}},
      {"ready", UpdateReadyToInstall{staged}, 100, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "readyToInstall"},
            {"availableVersion", "0.4.1"},
            {"downloadProgress", nullptr}},
       json{{"phase", "progress"}, {"value", ""}, {"windowsAction", "install"}}},
      {"installing", UpdateInstalling{}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", false},
            {"automaticallyChecks", true},
            {"status", "checking"},
            {"installing", true},
            {"availableVersion", nullptr},
            {"downloadProgress", nullptr}},
       json{{"phase", "installing"}, {"value", ""}, {"windowsAction", nullptr}}},
      {"failed", UpdateFailed{"x"}, std::nullopt, true,
       json{{"supported", true},
            {"canCheckForUpdates", true},
            {"automaticallyChecks", true},
            {"status", "error"},
            {"errorMessage", "x"},
            {"availableVersion", nullptr},
            {"downloadProgress", nullptr}},
       json{{"phase", "failed"}, {"value", "x"}, {"windowsAction", nullptr}}},
      {"unsupported", UpdateIdle{}, std::nullopt, false,
       json{{"supported", false},
            {"canCheckForUpdates", false},
            {"automaticallyChecks", true},
            {"status", "idle"},
            {"availableVersion", nullptr},
            {"downloadProgress", nullptr}},
       json{{"phase", "idle"}, {"value", ""}, {"windowsAction", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = no_status_fixture();
    fixture.state.update_state = c.state;
    fixture.state.download_progress = c.progress;
    fixture.state.config_view.automatic_update_checks = true;
    // The "idle" and "unsupported" rows differ in this flag alone, so it decides both "supported"
    // and whether a check can be started. The state's system_settings were filled at load time and
    // do not follow this change.
    fixture.context.in_app_updates = c.in_app;
    const auto snapshot = build_state_snapshot(fixture.state, fixture.context);
    EXPECT_EQ(snapshot["updateState"], c.update_state);
    EXPECT_EQ(snapshot["update"], c.legacy);
    // The top-level canCheck repeats the value nested in updateState. It is false while checking,
    // while installing and when in-app updates are off.
    EXPECT_EQ(snapshot["canCheck"], c.update_state["canCheckForUpdates"]);
  }
}

TEST(StateSnapshotTest, CapabilitiesFollowTheInAppFlag) {
  const auto on = snapshot_system_settings(true);
  const auto off = snapshot_system_settings(false);
  EXPECT_EQ(on["updates"], true);
  EXPECT_EQ(on["automaticUpdates"], true);
  EXPECT_EQ(off["updates"], false);
  EXPECT_EQ(off["automaticUpdates"], false);
  // The label ends in a three-byte UTF-8 character and not in the ASCII hyphen, so a plain
  // "Ctrl+-" would fail.
  EXPECT_EQ(on["shortcuts"]["zoomOut"].get<std::string>(), "Ctrl+\xE2\x88\x92");
}

TEST(PreferredLanguagesTest, MergesTheTwoSourcesWithoutCaseRepeats) {
  using List = Result<std::vector<std::string>>;
  const List failed = std::unexpected(Error{"no languages"});
  // The first list keeps its order and spelling, and the second adds only what is new: "fr-fr"
  // repeats "fr-FR" and is dropped, while "de-DE" goes to the end.
  EXPECT_EQ(merge_preferred_languages(List{{"en-US", "fr-FR"}}, List{{"fr-fr", "de-DE"}}),
            (std::vector<std::string>{"en-US", "fr-FR", "de-DE"}));
  // A source that failed counts as an empty one, so the other still supplies its languages and no
  // error is passed on.
  EXPECT_EQ(merge_preferred_languages(failed, List{{"de-DE"}}), (std::vector<std::string>{"de-DE"}));
  EXPECT_EQ(merge_preferred_languages(List{{"en-US"}}, failed), (std::vector<std::string>{"en-US"}));
  // Only whole tags are compared: "en-US" is kept beside "en", while "EN" is a repeat of it.
  EXPECT_EQ(merge_preferred_languages(List{{"en"}}, List{{"en-US", "EN"}}), (std::vector<std::string>{"en", "en-US"}));
}

TEST(PreferredLanguagesTest, ReadsLanguageThenTheMessageLocale) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    std::vector<std::string> expected;
  };
  // LANGUAGE is split at colons and comes first, then one locale taken from LC_ALL, LC_MESSAGES or
  // LANG, in that order. The codeset and the @ part are dropped and "_" becomes "-", so
  // "fr_FR.UTF-8@euro" repeats "fr_FR". "C" and "POSIX" name no language but still end the search,
  // so LANG is not consulted. An empty LC_ALL counts as unset, and "ja_JP" is used.
  const std::vector<Case> cases{
      {"en_US.UTF-8:fr_FR", std::nullopt, std::nullopt, "de_DE.UTF-8", {"en-US", "fr-FR", "de-DE"}},
      {std::nullopt, "C", "fr_FR", "de_DE", {}},
      {std::nullopt, std::nullopt, "POSIX", "de_DE", {}},
      {"fr_FR", std::nullopt, std::nullopt, "fr_FR.UTF-8@euro", {"fr-FR"}},
      {std::nullopt, "", "ja_JP", "de_DE", {"ja-JP"}},
  };
  for (const auto& c : cases) {
    // All four variables are given on every pass, so the locale of the machine running the test
    // does not decide the result. The objects have names so that they live until the end of the
    // pass; unnamed temporaries would be gone before the call below.
    testing::ScopedEnvironment language("LANGUAGE", c.language);
    testing::ScopedEnvironment lc_all("LC_ALL", c.lc_all);
    testing::ScopedEnvironment lc_messages("LC_MESSAGES", c.lc_messages);
    testing::ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(preferred_ui_languages(), c.expected) << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

} // namespace
} // namespace tessaline::settings_app
