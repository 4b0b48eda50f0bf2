// The page's edits against the real config.toml of a private session, the desktop's display records, the real
// configuration lock and a test-owned receiver window.
#include <openssl/sha.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_actions.hpp"
#include "app/bin/settings/backend_edits.hpp"
#include "app/bin/settings/backend_status.hpp"
#include "app/bin/settings/native_backend.hpp"
#include "app/config/config_store.hpp"
#include "app/config/display_profiles.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "app/settings/control_requests.hpp"
#include "app/settings/launch_at_sign_in.hpp"
#include "platform/child_process.hpp"
#include "support/hex.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/window_stand_in.hpp"

namespace tessaline::settings_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string display_one = "\\\\.\\DISPLAY1";
const std::string display_two = "\\\\.\\DISPLAY2";

// Builds one 1920x1080 monitor record whose top edge is at 0. For left = 1920 and primary = false
// it gives right = 3840 and flags 0. Doubled braces are literal braces to fmt, and
// json(device).dump() adds the quotes and escapes the backslashes of the device name.
std::string monitor(std::string_view device, int left, bool primary) {
  return fmt::format(R"({{"info": {{"rect": {{"left": {}, "top": 0, "right": {}, "bottom": 1080}}, "flags": {},
 "device": {}}}, "dpi": {{"x": 96, "y": 96}}}})",
                     left, left + 1920, primary ? 1 : 0, json(device).dump());
}

// Equal hashes mean equal bytes, not that no write took place: a rewrite with the same content
// goes unnoticed. Tests that need to know the receiver was left alone check new_pokes(0) as well.
std::string sha256_of(const fs::path& path) {
  const auto bytes = testing::read_bytes(path);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

// A package's startup task the user has switched off in Windows Settings: asking to enable it is refused.
class RefusingStartupTask final : public platform::StartupTask {
public:
  Result<platform::StartupTaskState> state() override { return platform::StartupTaskState::disabled_by_user; }
  // The refusal arrives as a state inside a successful Result, not as an error, so a caller has to
  // look at the value to notice it.
  Result<platform::StartupTaskState> request_enable() override { return platform::StartupTaskState::disabled_by_user; }
  Result<void> disable() override { return {}; }
};

class BackendEditsTest : public ::testing::Test {
protected:
  // The members below are already built when this body runs, so the environment overrides and the
  // listener window are in place. The displays file and the replaced services then have to be
  // ready before init_backend is given them.
  BackendEditsTest() {
    write_displays({monitor(display_one, 0, true), monitor(display_two, 1920, false)});
    // Starts from the program's own services and replaces just those a test has to steer or
    // observe. The lambdas capture this and read the members when called, so a test can change
    // updates_available or a sign_in function later and the next action sees it.
    services = default_native_backend_services().backend;
    services.in_app_updates_available = [this] { return updates_available; };
    services.warn = [this](std::string_view line) { warnings.emplace_back(line); };
    // The unpackaged switch: the Run value in the registry stand-in, naming the receiver beside the program.
    fs::create_directories(session.root() / "bin");
    std::ofstream(session.root() / "bin" / "tessaline-app.exe") << "receiver";
    sign_in.package_status = [] { return platform::package_status_no_package; };
    // Names the settings program, while the file created above is the receiver next to it; the
    // sign-in test expects the Run value to hold the receiver's path.
    sign_in.current_executable = [this]() -> Result<fs::path> { return session.root() / "bin" / "tessaline-settings"; };
    services.launch_at_sign_in_enabled = [this] { return settings::launch_at_sign_in_enabled(sign_in); };
    services.set_launch_at_sign_in = [this](bool on) { return settings::set_launch_at_sign_in(on, sign_in); };
    state = init_backend(services);
    // A file to compare against: the first edit writes it.
    set(json{{"key", "gamma"}, {"value", 1.5}, {"display", ""}});
    (void)listener.received(1, 5s);
    // Takes the count after the fixture's own edit as the baseline, so that message is not charged
    // to the test.
    pokes_before = listener.received(0, 0ms);
  }

  // Replaces the whole file, which is how tests plug and unplug displays. The temporary stream is
  // closed at the end of its statement, so the next enumeration reads complete JSON. The backend's
  // own list in state is not touched.
  void write_displays(const std::vector<std::string>& monitors) {
    std::string text = R"({"monitors": [)";
    for (std::size_t i = 0; i < monitors.size(); ++i)
      text += (i ? ", " : "") + monitors[i];
    text += "]}";
    std::ofstream(displays_file, std::ios::trunc) << text;
  }

  // Hands back the raw result for tests that expect a failure; set() below is for edits that must
  // not report one.
  Result<ActionOutcome> act(std::string_view action, const json& payload) {
    return handle_page_action(state, services, action, payload, std::nullopt);
  }
  // Success here means only that no error was reported: a payload the backend ignores passes too,
  // so callers compare the file or the state afterwards. A failing ASSERT leaves this helper, not
  // the test that called it.
  void set(const json& payload) {
    auto done = act("set", payload);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_FALSE(done->diagnostics);
    EXPECT_FALSE(done->run_update_dialog);
  }
  // config.toml as Python's tomllib reads it, numbers tagged {"int": n} or {"float": x}.
  // Python starts slowly on a loaded machine; the limit only ends a read that would never finish.
  json toml() {
    // The three flags pipe stdin, stdout and stderr in that order; only stdout is needed here.
    auto python = platform::ChildProcess::start(
                      {{"python3", std::string(TESSALINE_FIXTURES_DIR) + "/config/tomllib_dump.py", config.string()},
                       {},
                       false,
                       true,
                       false})
                      .value();
    // A failed read turns into JSON null, which matches none of the expected values, so the
    // caller's comparison fails instead of the parser throwing.
    return json::parse(python.read_stdout_to_end(60s).value_or("null"));
  }
  // 0x8005 posts to the receiver's window since the fixture's edit, waiting a little for one that may come.
  std::size_t new_pokes(std::size_t expected) {
    // Counts are running totals. With a baseline of 1 and one message expected, this waits up to 5
    // seconds for a total of 2 and returns 1. With none expected it still waits 200 ms, so that an
    // unwanted message has time to arrive.
    const auto total = listener.received(pokes_before + expected, expected ? 5s : 200ms);
    const auto fresh = total - pokes_before;
    pokes_before = total;
    // total - fresh is the old baseline, so only messages not yet checked are looked at.
    for (std::size_t i = total - fresh; i < total; ++i)
      EXPECT_EQ(listener.messages()[i][0], settings::receiver_control_message);
    return fresh;
  }

  // The order of these members matters: the paths and both environment overrides are built from
  // session, which therefore comes first and is destroyed last, after the environment has been
  // restored.
  testing::PrivateSession session;
  fs::path displays_file = session.root() / "displays.json";
  testing::ScopedEnvironment displays{"TESSALINE_DISPLAYS", displays_file.string()};
  testing::ScopedEnvironment registry{"TESSALINE_REGISTRY", (session.root() / "registry").string()};
  testing::WindowStandIn listener{settings::receiver_listener_window_class};
  fs::path config = session.home() / ".tessaline" / "config.toml";
  settings::SignInSystem sign_in;
  BackendServices services;
  BackendState state;
  bool updates_available = false;
  std::vector<std::string> warnings;
  std::size_t pokes_before = 0;
};

TEST_F(BackendEditsTest, NumbersAreClampedAndStoredAsFloats) {
  struct Case {
    const char* key;
    json value;
    const char* stored;
    double expected;
  };
  // Gamma is held to 0.5 to 2.0, so 5 is stored as 2.0 and -3 as 0.5, and whole numbers are stored
  // as floats. Infinity is not clamped to the upper limit and does not keep the 3.0 stored just
  // before it: it gives 1.0. The order matters too, since each case must change the stored value:
  // an edit that changes nothing sends no wake-up, and the check below expects one.
  const Case cases[] = {
      {"gamma", 5, "gamma", 2.0},
      {"gamma", 0.1, "gamma", 0.5},
      {"gamma", 1, "gamma", 1.0},
      {"gamma", -3, "gamma", 0.5},
      {"gamma", 1.25, "gamma", 1.25},
      {"gamma", 2u, "gamma", 2.0},
      {"pencilSpeed", 10, "pencil_relative_pointer_speed", 3.0},
      {"pencilSpeed", std::numeric_limits<double>::infinity(), "pencil_relative_pointer_speed", 1.0},
      {"fingerSpeed", 0.2, "finger_relative_pointer_speed", 0.5},
  };
  for (const auto& c : cases) {
    // JSON has no infinity, so that case shows as null in the trace.
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    set(json{{"key", c.key}, {"value", c.value}, {"display", ""}});
    EXPECT_EQ(toml()[c.stored], (json{{"float", c.expected}}));
    EXPECT_EQ(new_pokes(1), 1u) << "one wake-up per saved edit";
    // The expected view is worked out independently: a copy of the saved configuration with the
    // display mapping selected for the current displays.
    EXPECT_EQ(state.config_view, [&] {
      auto view = state.saved_config;
      config::select_display_mapping(view, state.displays, std::nullopt);
      return view;
    }()) << "the view is rebuilt from the saved copy";
  }
}

TEST_F(BackendEditsTest, PayloadsThatDoNotFitWriteNothing) {
  set(json{{"key", "drawKey"}, {"value", "rightAlt"}, {"display", ""}});
  // A known starting value other than LeftShift, so that the first case below would change the
  // file if it were accepted.
  ASSERT_EQ(toml()["draw_clutch_key"], "RightAlt");
  (void)new_pokes(1);
  // Each payload misses in its own way. "LeftShift" is the stored spelling where the page has to
  // send "leftShift", "true" is a string and not a boolean, and "Display 2" is a label where an
  // identifier is needed. Gamma 1.5 is valid but already stored by the fixture, and the automatic
  // switch is refused while updates_available is false. The last payload is an array, not an
  // object.
  const json cases[] = {
      {{"key", "drawKey"}, {"value", "LeftShift"}, {"display", ""}},
      {{"key", "tap"}, {"value", "true"}, {"display", ""}},
      {{"key", "squeeze"}, {"value", "rightClick"}, {"display", ""}},
      {{"key", "doubleTap"}, {"value", "undo"}, {"display", ""}},
      {{"key", "activation"}, {"value", true}, {"display", ""}},
      {{"key", "ga"}, {"value", 2}, {"display", ""}},
      {{"key", "gammaGammaGammaGam"}, {"value", 2}, {"display", ""}},
      {{"key", "brightness"}, {"value", 2}, {"display", ""}},
      {{"key", "gamma"}, {"value", 1.5}, {"display", ""}},
      {{"key", "automatic"}, {"value", false}, {"display", ""}},
      {{"key", "display"}, {"value", "\\\\.\\DISPLAY9"}, {"display", ""}},
      {{"key", "display"}, {"value", "Display 2"}, {"display", ""}},
      {{"key", "areaMode"}, {"value", "custom"}, {"display", "Display 1 (primary)"}},
      json::array({"gamma", 2}),
  };
  for (const auto& payload : cases) {
    SCOPED_TRACE(payload.dump());
    // Taken afresh for each payload, so a failure points to the one that wrote.
    const auto before = sha256_of(config);
    set(payload);
    EXPECT_EQ(sha256_of(config), before);
    EXPECT_EQ(new_pokes(0), 0u);
  }
  set(json{{"key", "drawKey"}, {"value", "leftShift"}, {"display", ""}});
  // The page's spelling of the same key is accepted, which shows that the first case failed on
  // spelling alone.
  EXPECT_EQ(toml()["draw_clutch_key"], "LeftShift");
  // The payload refused in the list above now goes through; only this flag has changed.
  updates_available = true;
  set(json{{"key", "automatic"}, {"value", false}, {"display", ""}});
  EXPECT_EQ(toml()["automatic_update_checks"], false);
}

TEST_F(BackendEditsTest, OrientationFollowsTheMappingMode) {
  set(json{{"key", "pencilMappingMode"}, {"value", "relative"}, {"display", ""}});
  set(json{{"key", "orientation"}, {"value", "portrait"}, {"display", "no such display"}});
  // Relative mapping does not look at the display, so even an unknown name is accepted.
  EXPECT_EQ(toml()["ipad_orientation"], "Portrait");

  set(json{{"key", "orientation"}, {"value", "landscape"}, {"display", ""}});
  set(json{{"key", "pencilMappingMode"}, {"value", "absolute"}, {"display", ""}});
  // Landscape was stored while the mapping was still relative, so any Portrait edit accepted from
  // here on would change this hash.
  const auto before = sha256_of(config);
  set(json{{"key", "orientation"}, {"value", "portrait"}, {"display", "no such display"}});
  EXPECT_EQ(sha256_of(config), before) << "absolute mapping needs the display";
  set(json{{"key", "orientation"}, {"value", "portrait"}, {"display", display_two}});
  EXPECT_EQ(sha256_of(config), before) << "only the display the mapping maps onto turns";
  set(json{{"key", "orientation"}, {"value", "portrait"}, {"display", display_one}});
  // No target display was chosen, so the mapping falls on the primary one, display_one, and its
  // edit is the one that counts.
  EXPECT_EQ(toml()["ipad_orientation"], "Portrait");
  EXPECT_EQ(state.saved_config.ipad_orientation, "Portrait");
}

TEST_F(BackendEditsTest, DisplaysAreNamedByIdentifierAndMustStillBeThere) {
  set(json{{"key", "display"}, {"value", display_two}, {"display", ""}});
  // The identifier is stored as sent, backslashes included, and also serves as the key of the
  // display's profile below.
  EXPECT_EQ(toml()["target_display_id"], display_two);
  EXPECT_EQ(new_pokes(1), 1u);

  set(json{{"key", "areaMode"}, {"value", "custom"}, {"display", display_two}});
  EXPECT_EQ(toml()["display_profiles"][display_two]["mode"], "custom");
  EXPECT_EQ(new_pokes(1), 1u);

  // Unplugged since the last refresh: the backend's list still has it, a fresh enumeration does not.
  write_displays({monitor(display_one, 0, true)});
  // Display two is still the target and has a custom profile, so switching its area to "full"
  // would show in the hash if it were let through.
  const auto before = sha256_of(config);
  set(json{{"key", "areaMode"}, {"value", "full"}, {"display", display_two}});
  set(json{{"key", "display"}, {"value", display_two}, {"display", ""}});
  EXPECT_EQ(sha256_of(config), before);
  EXPECT_EQ(new_pokes(0), 0u);
  EXPECT_FALSE(resolve_display(state, services, display_two));
  EXPECT_TRUE(resolve_display(state, services, display_one)) << "the other display is still there as it was";
}

TEST_F(BackendEditsTest, AFailingSaveShowsTheLoadersTextAndChangesNothing) {
  // An array that is never closed: the file exists but does not parse, so the edit fails while
  // loading and never reaches the save.
  std::ofstream(config, std::ios::trunc) << "gamma = [\n";
  const auto before = sha256_of(config);
  const auto view = state.config_view;
  auto done = act("set", json{{"key", "gamma"}, {"value", 2}, {"display", ""}});
  ASSERT_FALSE(done);
  // Reads the same broken file directly, so the page's message is compared with the loader's own
  // text instead of a copy kept in the test.
  auto loader = config::read_config_file(config);
  ASSERT_FALSE(loader);
  EXPECT_EQ(done.error().message, loader.error().message);
  EXPECT_EQ(sha256_of(config), before);
  EXPECT_EQ(state.config_view, view);
  EXPECT_EQ(new_pokes(0), 0u);
}

TEST_F(BackendEditsTest, AnEditWaitsForTheLockAnotherProcessHolds) {
  auto holder = platform::ChildProcess::start(
                    {{std::string(TESSALINE_BIN_DIR) + "/tessaline-config-probe", "hold"}, {}, true, true, false})
                    .value();
  // The edit must not start before this line has arrived, or it could take the lock ahead of the
  // other process.
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  // The edit runs while the other process holds the lock; it can only finish after the release was sent.
  std::atomic<bool> release_sent = false;
  std::atomic<bool> finished_before_release = false;
  std::thread edit([&] {
    set(json{{"key", "gamma"}, {"value", 0.75}, {"display", ""}});
    finished_before_release = !release_sent.load();
  });
  // Set before the release is written. The other way round, an edit freed by the release could
  // finish before the flag was set and be counted as too early.
  release_sent = true;
  ASSERT_TRUE(holder.write_stdin("release\n"));
  // Joined before the checks: the edit thread writes finished_before_release and the fixture's
  // state, and both are read only once it has ended.
  edit.join();
  EXPECT_FALSE(finished_before_release);
  EXPECT_EQ(toml()["gamma"], (json{{"float", 0.75}}));
  EXPECT_EQ(holder.read_stdout_line(10s).value(), "released");
}

TEST_F(BackendEditsTest, TheSignInSwitchSetsTheRegistrationAndKeepsItsErrorForThePage) {
  const auto before = sha256_of(config);
  set(json{{"key", "login"}, {"value", "yes"}, {"display", ""}});
  // "yes" is not a boolean, so it is ignored like other payloads that do not fit: the switch stays
  // off and the page gets no error.
  EXPECT_FALSE(state.launch_at_sign_in);
  EXPECT_FALSE(state.login_error);

  set(json{{"key", "login"}, {"value", true}, {"display", ""}});
  EXPECT_TRUE(state.launch_at_sign_in);
  EXPECT_FALSE(state.login_error);
  EXPECT_EQ(testing::read_bytes(session.root() / "registry" / "HKCU" / "Software" / "Microsoft" / "Windows" /
                                "CurrentVersion" / "Run" / "Tessaline"),
            "\"" + (session.root() / "bin" / "tessaline-app.exe").string() + "\"");

  // The packaged switch, refused by the user in Windows Settings.
  sign_in.package_status = [] { return platform::package_status_ok; };
  sign_in.open_startup_task = []() -> Result<std::unique_ptr<platform::StartupTask>> {
    return std::make_unique<RefusingStartupTask>();
  };
  set(json{{"key", "login"}, {"value", true}, {"display", ""}});
  EXPECT_EQ(state.login_error, "startup was disabled by the user in Windows Settings");
  EXPECT_FALSE(state.launch_at_sign_in) << "the switch follows what the system reads back";

  sign_in.package_status = [] { return platform::package_status_no_package; };
  // The refused attempt left the earlier Run value alone, so a fresh backend without a package
  // reads the switch as on, although state still shows it off.
  EXPECT_TRUE(init_backend(services).launch_at_sign_in) << "a window opening reads the registration";
  set(json{{"key", "login"}, {"value", false}, {"display", ""}});
  EXPECT_FALSE(state.login_error) << "a success clears the error";
  EXPECT_FALSE(state.launch_at_sign_in);
  EXPECT_EQ(sha256_of(config), before) << "the switch is no configuration change";
  EXPECT_EQ(new_pokes(0), 0u);
}

TEST_F(BackendEditsTest, ACropSavesTheDragOnlyForADisplayStillThere) {
  // Drags the bottom right corner of the full region inwards by a quarter each way: 1 - 0.25
  // leaves a width and height of 0.75, while x and y stay at 0.
  const json drag{{"display", display_one},
                  {"region", "displayRegion"},
                  {"dx", -0.25},
                  {"dy", -0.25},
                  {"handle", "bottomRight"},
                  {"start", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}};
  set(json{{"key", "pencilMappingMode"}, {"value", "relative"}, {"display", ""}});
  (void)new_pokes(1);
  auto before = sha256_of(config);
  // A crop that does not apply still counts as handled; only the unchanged file shows that it was
  // dropped.
  ASSERT_TRUE(act("crop", drag));
  EXPECT_EQ(sha256_of(config), before) << "relative mapping has no region to drag";

  set(json{{"key", "pencilMappingMode"}, {"value", "absolute"}, {"display", ""}});
  (void)new_pokes(1);
  ASSERT_TRUE(act("crop", drag));
  const auto profile = toml()["display_profiles"][display_one];
  EXPECT_EQ(profile["display_region"], (json{{"x", {{"float", 0.0}}},
                                             {"y", {{"float", 0.0}}},
                                             {"width", {{"float", 0.75}}},
                                             {"height", {{"float", 0.75}}}}));
  // The drag itself moves the profile to custom mode, without a separate areaMode edit.
  EXPECT_EQ(profile["mode"], "custom");
  EXPECT_EQ(profile["lock_aspect"], false);
  EXPECT_EQ(state.saved_config.display_profiles.at(display_one).mode, config::MappingMode::custom);
  EXPECT_EQ(new_pokes(0), 0u) << "the receiver's watcher sees the file";

  // Unplugged since the page drew it: the list and the configuration are read again, nothing is written.
  write_displays({monitor(display_two, 1920, true)});
  // The newline changes the bytes but no setting. The hash is taken after it, so only a write by
  // the crop could make the two differ.
  std::ofstream(config, std::ios::app) << "\n";
  before = sha256_of(config);
  auto moved = drag;
  moved["dx"] = 0.1;
  ASSERT_TRUE(act("crop", moved));
  EXPECT_EQ(sha256_of(config), before);
  // The list was refreshed by the crop action itself, since the test never sets state.displays.
  ASSERT_EQ(state.displays.size(), 1u);
  EXPECT_EQ(state.displays[0].key, display_two);

  // Without HOME the configuration folder cannot be worked out. The crop names display_two, which
  // is still connected, so the error can only come from the missing folder.
  testing::ScopedEnvironment no_home("HOME", std::nullopt);
  auto missing = act("crop", json{{"display", display_two},
                                  {"region", "displayRegion"},
                                  {"dx", 0.1},
                                  {"dy", 0},
                                  {"handle", "move"},
                                  {"start", {{"x", 0}, {"y", 0}, {"width", 0.5}, {"height", 1}}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Missing config directory");
}

// Builds a save request the way the page sends one. A discarded JSON value stands for "no
// revision" and leaves the key out, which differs from sending null.
json shortcuts_payload(const records::Shortcuts& shortcuts, json revision) {
  json payload{{"id", "s1"}, {"config", json::parse(records::serialize_shortcuts(shortcuts).dump())}};
  if (!revision.is_discarded())
    payload["revision"] = std::move(revision);
  return payload;
}

TEST_F(BackendEditsTest, PencilSavesNeedTheWindowsRevisionAndAValidRecord) {
  const auto shortcuts = state.pencil_shortcuts;
  // The backend is at revision 0. A float, a negative number, a string and a missing revision are
  // all refused, although the shortcuts themselves are valid.
  for (const json& revision : {json(1.0), json(-1), json("0"), json(json::value_t::discarded)}) {
    SCOPED_TRACE(revision.dump());
    EXPECT_FALSE(save_pencil_shortcuts(state, services, shortcuts_payload(shortcuts, revision)));
  }
  auto extra = shortcuts_payload(shortcuts, 0);
  // The revision is right this time; the unknown member alone makes the record unreadable.
  extra["config"]["squeeze"]["extra"] = 1;
  EXPECT_FALSE(save_pencil_shortcuts(state, services, extra));
  EXPECT_EQ(warnings, std::vector<std::string>{}) << "a record that does not read is not logged";

  auto refused = shortcuts_payload(shortcuts, 0);
  // This record can be read but is not valid for a double tap, and that kind of refusal does reach
  // the log.
  refused["config"]["doubleTap"] = json{{"type", "builtin"}, {"action", "toggleEraser"}};
  EXPECT_FALSE(save_pencil_shortcuts(state, services, refused));
  EXPECT_EQ(warnings,
            std::vector<std::string>{"[settings] could not save Pencil shortcuts: invalid Tessaline Pencil shortcuts"});
  EXPECT_EQ(state.pencil_revision, 0u);

  auto changed = shortcuts;
  changed.squeeze = records::Binding{records::KeyBinding{{records::Chord{"KeyK", {records::ChordModifier::Control}}}}};
  ASSERT_TRUE(save_pencil_shortcuts(state, services, shortcuts_payload(changed, 0)));
  // Each successful save raises the revision by one, so a window still holding 0 can no longer
  // overwrite the newer shortcuts, as the next save shows.
  EXPECT_EQ(state.pencil_revision, 1u);
  EXPECT_EQ(state.pencil_shortcuts, changed);
  EXPECT_FALSE(save_pencil_shortcuts(state, services, shortcuts_payload(shortcuts, 0))) << "an old revision";

  // The second line of the file must start with two spaces and a quote; four spaces would put a
  // space in third place and print False. If the file is not valid JSON, Python stops before
  // printing and the empty output does not match either.
  auto python = platform::ChildProcess::start({{"python3", "-c",
                                                "import json, sys\ntext = open(sys.argv[1]).read()\njson.loads(text)\n"
                                                "print(text.splitlines()[1][:3] == '  \"')",
                                                (session.home() / ".tessaline" / "pencil-shortcuts.json").string()},
                                               {},
                                               false,
                                               true,
                                               false})
                    .value();
  EXPECT_EQ(python.read_stdout_to_end(60s).value_or(""), "True\n") << "read back with two-space indentation";

  // Revision 1 is current and the shortcuts are valid, so this flag is the only reason left to
  // refuse the save.
  state.pencil_load_failed = true;
  EXPECT_FALSE(save_pencil_shortcuts(state, services, shortcuts_payload(shortcuts, 1)));
}

} // namespace
} // namespace tessaline::settings_app
