/*
 * Pins the text of the diagnostics report and the small naming functions behind it. The fixture
 * feeds build_diagnostics_report from fields a test can change: a scratch registry, a manual
 * clock, a fixed DPI awareness, a configuration and a list of displays. The receiver's status is
 * passed per call, and nullopt stands for a receiver that is not running. One test compares the
 * complete text and so fixes the order of lines; the others change an input, build the report
 * again and pick out lines by their prefix.
 */
#include "app/settings/diagnostics.hpp"

#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "tests/support/scratch_environment.hpp"
#include <fstream>

namespace tessaline::settings {
namespace {

using platform::DpiAwarenessContext;
using platform::RegistryRoot;

// Month, day, hour, minute and second are all single digits, so the expected 2026-03-07T09:05:02Z
// also shows that they are padded.
constexpr std::int64_t march_7_2026_090502 = 1772874302000;

class FixedAwareness final : public platform::DpiAwareness {
public:
  explicit FixedAwareness(DpiAwarenessContext context) : context_(context) {}
  DpiAwarenessContext thread_context() override { return context_; }
  // Always succeeds, and the new context is what thread_context returns from then on.
  platform::DesktopResult<void> set_process_context(DpiAwarenessContext context) override {
    context_ = context;
    return {};
  }

private:
  DpiAwarenessContext context_;
};

// One dpi serves both axes and y keeps its default. Tests that need them to differ set the fields
// afterwards.
injector::DisplayEntry display(std::string key, std::string name, std::int32_t x, std::int32_t width,
                               std::int32_t height, std::uint32_t dpi, bool primary) {
  injector::DisplayEntry entry;
  entry.key = std::move(key);
  entry.name = std::move(name);
  entry.x = x;
  entry.width = width;
  entry.height = height;
  entry.dpi_x = dpi;
  entry.dpi_y = dpi;
  entry.primary = primary;
  return entry;
}

SettingsStatusSnapshot connected_status() {
  SettingsStatusSnapshot status;
  status.state = "Connected";
  status.transport = "USB";
  // The two lists differ in length, so swapped counts would show in the report. Their entries stay
  // default-made because just the counts are printed.
  status.paired_devices.resize(2);
  status.discovered_devices.resize(1);
  status.connection_error = "install Apple Devices first";
  status.connection_error_transport = "USB";
  status.device_name = "Studio iPad";
  status.device_info = protocol::DeviceInfo{"iPad8,11", 256, "17.5", std::nullopt, std::nullopt};
  status.pairing_device = "Studio iPad";
  // The pairing code and the attempt id are here so that a test can prove they stay out of the
  // report.
  status.pairing_code = "482913";
  status.pairing_attempt_id = "attempt-7f3c9a";
  return status;
}

class DiagnosticsReport : public ::testing::Test {
protected:
  testing::ScratchFolder scratch;
  // Declared after scratch because it needs its path. Members are destroyed in reverse, so the
  // variable is restored before the folder goes away.
  testing::ScopedEnvironment registry{"TESSALINE_REGISTRY", scratch.path().string()};
  ManualClock clock{march_7_2026_090502};
  FixedAwareness awareness{DpiAwarenessContext::PerMonitorAwareV2};
  config::Config config = config::default_config();
  // The first name itself ends in "(primary)", text the report prints as part of the name on its
  // output line. The scales come from dpi / 96: 144 gives 150% and 96 gives 100%.
  std::vector<injector::DisplayEntry> displays{display("mon-a", "Studio Display (primary)", 0, 2560, 1440, 144, true),
                                               display("mon-b", "Side", 2560, 1920, 1080, 96, false)};

  void SetUp() override {
    version_value("ProductName", "Windows 10 Pro");
    version_value("DisplayVersion", "22H2");
    version_value("CurrentBuildNumber", "19045");
  }
  void version_value(std::string_view name, std::string_view text) {
    ASSERT_TRUE(platform::write_registry_text(RegistryRoot::local_machine, platform::current_version_key, name, text));
  }
  // Builds afresh from the current fields, so a change made between two calls shows in the second.
  std::string report(const std::optional<SettingsStatusSnapshot>& status) {
    return build_diagnostics_report(config, status, displays, DiagnosticsSources{&clock, &awareness});
  }
  // The report's lines, each without its LF; fails when a line is not ended by one LF.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::size_t start = 0;
    // Takes what lies before each LF: "a\nb\n" gives "a" and "b", and two LFs in a row give an
    // empty line. A tail without an LF is not returned, which is why the check above reports it.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // Returns all matching lines, so comparing with a one-element list also catches a line printed
  // twice, and an empty list means the line was left out.
  static std::vector<std::string> starting_with(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& line : lines(text))
      if (line.starts_with(prefix))
        out.push_back(line);
    return out;
  }
};

TEST_F(DiagnosticsReport, AConnectedReceiverGivesEveryLineInOrder) {
  config.pencil_relative_pointer_speed = 1.25;
  config.finger_relative_pointer_speed = 1.35;
  config.gamma = 1.125F;
  config.finger_tap_enabled = true;
  config.finger_scroll_enabled = false;
  const auto text = report(connected_status());
  // The application version is written out here, so this text has to change together with it.
  EXPECT_EQ(text, "Tessaline Diagnostics\n"
                  "Generated: 2026-03-07T09:05:02Z\n"
                  "App version: 0.3.0\n"
                  "OS: Windows 10 Pro 22H2 build 19045\n"
                  "Architecture: x86_64\n"
                  "Receiver: running\n"
                  "Connection state: Connected\n"
                  "Active transport: USB\n"
                  "Paired iPads: 2\n"
                  "Available iPads: 1\n"
                  "Last connection issue: UsbPrerequisite\n"
                  "Device name: Studio iPad\n"
                  "Device model: iPad8,11\n"
                  "Device OS: 17.5\n"
                  "Output display: Studio Display (primary)\n"
                  "Active displays: 2\n"
                  "DPI awareness: PerMonitorV2\n"
                  "Display 1: 2560x1440 @ 0,0 (150%, primary)\n"
                  "Display 2: 1920x1080 @ 2560,0 (100%)\n"
                  "Pencil mapping mode: absolute\n"
                  "Pencil relative pointer speed: 1.2x\n"
                  "iPad orientation: Landscape\n"
                  "Match aspect: false\n"
                  "Pressure gamma: 1.12\n"
                  "Finger relative pointer speed: 1.4x\n"
                  "Finger tap to click: true\n"
                  "Finger two-finger scrolling: false\n"
                  "Finger keyboard drawing: true\n"
                  "Finger draw key: LeftShift\n");
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(DiagnosticsReport, NoStatusLeavesTheReceiverLinesOut) {
  const auto all = lines(report(std::nullopt));
  // The full report has 29 lines. Eight come from the status: state, transport, the two counts,
  // the issue and the three device lines. The "Receiver" line stays and changes its wording.
  ASSERT_EQ(all.size(), 29u - 8u);
  EXPECT_EQ(all[5], "Receiver: not running");
  EXPECT_EQ(all[6], "Output display: Studio Display (primary)");
}

TEST_F(DiagnosticsReport, NothingSecretAppearsEvenWhenTheStatusHoldsIt) {
  for (const auto& status : {std::optional(connected_status()), std::optional<SettingsStatusSnapshot>()}) {
    const auto text = report(status);
    // The third entry is the raw connection error. The report prints the name of the issue derived
    // from it, never the text.
    for (std::string_view secret : {"482913", "attempt-7f3c9a", "install Apple Devices", "token"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(DiagnosticsReport, TheWindowsTextTakesTheValuesThatAreThereAsStored) {
  const auto os_line = [&] { return starting_with(report(std::nullopt), "OS: "); };
  // The trailing space is kept as stored, which is why the expected line has two spaces before
  // 22H2.
  version_value("ProductName", "Windows 11 Home ");
  EXPECT_EQ(os_line(), std::vector<std::string>{"OS: Windows 11 Home  22H2 build 19045"});
  ASSERT_TRUE(
      platform::delete_registry_value(RegistryRoot::local_machine, platform::current_version_key, "ProductName"));
  ASSERT_TRUE(
      platform::delete_registry_value(RegistryRoot::local_machine, platform::current_version_key, "DisplayVersion"));
  version_value("CurrentBuildNumber", "22631");
  // A missing product name is replaced by "Windows", while a missing display version is left out
  // together with its space.
  EXPECT_EQ(os_line(), std::vector<std::string>{"OS: Windows build 22631"});
  ASSERT_TRUE(platform::delete_registry_value(RegistryRoot::local_machine, platform::current_version_key,
                                              "CurrentBuildNumber"));
  EXPECT_EQ(os_line(), std::vector<std::string>{"OS: Windows"});
  // A value of another type, or one that is no valid Unicode, drops out.
  const auto key_folder = scratch.path() / "HKLM" / "SOFTWARE" / "Microsoft" / "Windows NT" / "CurrentVersion";
  // In the scratch registry a value is a file, and this suffix gives it a type other than text.
  // The number is right, yet it must not be used.
  std::ofstream(key_folder / "CurrentBuildNumber.REG_DWORD") << "22631";
  // The last three bytes are the UTF-8 pattern of a lone surrogate, which UTF-8 forbids. The whole
  // value is dropped, not just the bad bytes.
  std::ofstream(key_folder / "DisplayVersion") << "23H2\xed\xb0\x80";
  EXPECT_EQ(os_line(), std::vector<std::string>{"OS: Windows"});
}

TEST_F(DiagnosticsReport, StatusFieldsTakeTheirFallbacksAndSingleLineForms) {
  auto status = connected_status();
  status.device_info.reset();
  status.transport.reset();
  status.connection_error.reset();
  status.usb_error.reset();
  auto text = report(status);
  EXPECT_TRUE(starting_with(text, "Device model: ").empty());
  EXPECT_TRUE(starting_with(text, "Device OS: ").empty());
  EXPECT_TRUE(starting_with(text, "Last connection issue: ").empty());
  // Unlike the device and issue lines, the transport line stays without a value and says "none".
  EXPECT_EQ(starting_with(text, "Active transport: "), std::vector<std::string>{"Active transport: none"});

  // A present device_info keeps both device lines: the missing system version reads "unknown", and
  // the model is cut to its first line and trimmed.
  status.device_info = protocol::DeviceInfo{" iPad8,11\nmore", 0, std::nullopt, std::nullopt, std::nullopt};
  status.device_name = "  Studio iPad \r\nsecond line";
  status.transport = "Wi-Fi\nsecond";
  // A lone CR also ends the first line, and trimming covers the ideographic space U+3000 as well
  // as the tab.
  status.state = "\tConnecting\u3000\rnext";
  text = report(status);
  EXPECT_EQ(starting_with(text, "Device OS: "), std::vector<std::string>{"Device OS: unknown"});
  EXPECT_EQ(starting_with(text, "Device model: "), std::vector<std::string>{"Device model: iPad8,11"});
  EXPECT_EQ(starting_with(text, "Device name: "), std::vector<std::string>{"Device name: Studio iPad"});
  EXPECT_EQ(starting_with(text, "Connection state: "), std::vector<std::string>{"Connection state: Connecting"});
  // The transport is printed as stored, line break included, so it spans two lines and is looked
  // for in the whole text instead of by prefix.
  EXPECT_NE(text.find("Active transport: Wi-Fi\nsecond\nPaired iPads: 2\n"), std::string::npos);

  // A name made of white space alone is still a name: the line stays with nothing after the colon,
  // whereas an absent name removes the line.
  status.device_name = " \u3000\u00a0\t ";
  EXPECT_EQ(starting_with(report(status), "Device name:"), std::vector<std::string>{"Device name: "});
  status.device_name.reset();
  EXPECT_TRUE(starting_with(report(status), "Device name:").empty());
}

TEST_F(DiagnosticsReport, TheConnectionIssueIsWirelessUnlessTheErrorCameFromUsb) {
  struct Case {
    std::optional<std::string> error, transport, usb_error;
    std::vector<std::string> line;
  };
  const std::string prerequisite = "Last connection issue: UsbPrerequisite";
  const std::string wireless = "Last connection issue: BluetoothConnection";
  // The transport is compared exactly, so "usb" counts as wireless, where the Apple Devices text
  // means nothing special and falls back to BluetoothConnection. usb_error is used when
  // connection_error is absent, and then as USB whatever the transport says: the fourth row
  // ignores it, the sixth classifies it as a handshake.
  const Case cases[] = {
      {"install Apple Devices first", "USB", std::nullopt, {prerequisite}},
      {"install Apple Devices first", "usb", std::nullopt, {wireless}},
      {"install Apple Devices first", std::nullopt, std::nullopt, {wireless}},
      {"install Apple Devices first", "Bluetooth", "hello timed out", {wireless}},
      {std::nullopt, "USB", "install Apple Devices first", {prerequisite}},
      {std::nullopt, std::nullopt, "hello timed out", {"Last connection issue: Handshake"}},
      {std::nullopt, "USB", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto status = connected_status();
    status.connection_error = c.error;
    status.connection_error_transport = c.transport;
    status.usb_error = c.usb_error;
    EXPECT_EQ(starting_with(report(status), "Last connection issue: "), c.line) << c.error.value_or("-");
  }
}

TEST_F(DiagnosticsReport, DisplayLinesShowTheClampedScaleAndNeverTheName) {
  // 24 dpi would be 25% and is raised to 50%; 1000 dpi would be about 1042% and is cut to 800%. A
  // dpi of 0 on both axes counts as unknown and gives 100%, not the lower limit.
  displays = {display("a", "Alpha", 0, 800, 600, 0, false), display("b", "Beta", -800, 800, 600, 24, false),
              display("c", "Gamma", 800, 3840, 2160, 1000, true)};
  displays[0].dpi_y = 0;
  displays[1].dpi_x = 0; // the vertical one stands in
  displays[1].y = -600;
  const auto text = report(std::nullopt);
  EXPECT_EQ(starting_with(text, "Display "),
            (std::vector<std::string>{"Display 1: 800x600 @ 0,0 (100%)", "Display 2: 800x600 @ -800,-600 (50%)",
                                      "Display 3: 3840x2160 @ 800,0 (800%, primary)"}));
  EXPECT_EQ(dpi_scale(0), 1.0);
  EXPECT_EQ(dpi_scale(120), 1.25);
  // 10000 / 96 is about 104, held at the upper limit of 8.
  EXPECT_EQ(dpi_scale(10000), 8.0);
}

TEST_F(DiagnosticsReport, TheOutputDisplayAndMatchAspectFollowTheSelection) {
  // An id that matches no display falls back to the primary one.
  config.target_display_id = "nothing-matches";
  config.lock_aspect = false;
  auto text = report(std::nullopt);
  EXPECT_EQ(starting_with(text, "Output display: "),
            std::vector<std::string>{"Output display: Studio Display (primary)"});
  // That display has no profile of its own: the default profile's lock counts.
  EXPECT_EQ(starting_with(text, "Match aspect: "), std::vector<std::string>{"Match aspect: true"});

  // With no match and no primary display, the first in the list is taken.
  displays[0].primary = false;
  EXPECT_EQ(starting_with(report(std::nullopt), "Output display: "),
            std::vector<std::string>{"Output display: Studio Display (primary)"});
  displays[1].primary = true;
  EXPECT_EQ(starting_with(report(std::nullopt), "Output display: "), std::vector<std::string>{"Output display: Side"});

  config.target_display_id.reset();
  // Without a target id the index chooses, counted from 0, so 1 is the second display although
  // neither is primary now.
  config.display_index = 1;
  displays[1].primary = false;
  EXPECT_EQ(starting_with(report(std::nullopt), "Output display: "), std::vector<std::string>{"Output display: Side"});

  displays.clear();
  // With no display to look up a profile for, the configuration's own lock is printed, so both
  // values are tried.
  for (bool lock : {false, true}) {
    config.lock_aspect = lock;
    text = report(std::nullopt);
    EXPECT_EQ(starting_with(text, "Output display: "), std::vector<std::string>{"Output display: unknown"});
    EXPECT_EQ(starting_with(text, "Active displays: "), std::vector<std::string>{"Active displays: 0"});
    EXPECT_TRUE(starting_with(text, "Display ").empty());
    EXPECT_EQ(starting_with(text, "Match aspect: "),
              std::vector<std::string>{lock ? "Match aspect: true" : "Match aspect: false"});
  }
}

TEST_F(DiagnosticsReport, NumbersAreFixedPointFromTheirExactValue) {
  struct Case {
    double pencil;
    float gamma;
    std::string pencil_line, gamma_line;
  };
  // Values exactly halfway go to the even digit: 1.25 to 1.2, 1.125 to 1.12, -0.75 to -0.8 and
  // -1.375 to -1.38. 1.35 is no tie, since its double lies slightly above, so it gives 1.4.
  // Multiplying by ten before rounding would turn 12.05 into exactly 120.5 and lose the difference
  // that makes it 12.1.
  const Case cases[] = {
      {1.25, 1.125F, "Pencil relative pointer speed: 1.2x", "Pressure gamma: 1.12"},
      {1.35, 1.0F, "Pencil relative pointer speed: 1.4x", "Pressure gamma: 1.00"},
      {-0.75, -1.375F, "Pencil relative pointer speed: -0.8x", "Pressure gamma: -1.38"},
      // 12.05 lies just above its tie as a double, 0.005 just below as a float.
      {12.05, 0.005F, "Pencil relative pointer speed: 12.1x", "Pressure gamma: 0.00"},
  };
  for (const auto& c : cases) {
    config.pencil_relative_pointer_speed = c.pencil;
    config.gamma = c.gamma;
    const auto text = report(std::nullopt);
    EXPECT_EQ(starting_with(text, "Pencil relative"), std::vector<std::string>{c.pencil_line});
    EXPECT_EQ(starting_with(text, "Pressure gamma"), std::vector<std::string>{c.gamma_line});
  }
  config.pencil_mapping = config::PencilMapping::Relative;
  EXPECT_EQ(starting_with(report(std::nullopt), "Pencil mapping mode: "),
            std::vector<std::string>{"Pencil mapping mode: relative"});
}

TEST_F(DiagnosticsReport, TheTimeIsTheClocksInUtc) {
  // The 999 ms are cut off. Rounding to the nearest second would print the first second of 2000.
  clock.set_unix_millis(946684799999); // the last millisecond of 1999
  EXPECT_EQ(starting_with(report(std::nullopt), "Generated: "),
            std::vector<std::string>{"Generated: 1999-12-31T23:59:59Z"});
}

TEST(DpiAwarenessName, EachContextHasItsName) {
  // The two unaware contexts share one name, so the report does not tell them apart, and an
  // invalid context is named instead of failing.
  const std::pair<DpiAwarenessContext, std::string_view> cases[] = {
      {DpiAwarenessContext::PerMonitorAwareV2, "PerMonitorV2"}, {DpiAwarenessContext::PerMonitorAware, "PerMonitorV1"},
      {DpiAwarenessContext::SystemAware, "SystemAware"},        {DpiAwarenessContext::Unaware, "Unaware"},
      {DpiAwarenessContext::UnawareGdiScaled, "Unaware"},       {DpiAwarenessContext::Invalid, "Unknown"},
  };
  for (const auto& [context, name] : cases) {
    FixedAwareness awareness(context);
    EXPECT_EQ(dpi_awareness_name(awareness), name);
  }
}

TEST(DpiAwarenessName, TheProcessDesktopsContextOnceSet) {
  // Uses the platform's own awareness object instead of the fixed one, so the name is read from a
  // context that was really set.
  auto awareness = platform::make_dpi_awareness();
  ASSERT_TRUE(awareness->set_process_context(DpiAwarenessContext::PerMonitorAwareV2));
  EXPECT_EQ(dpi_awareness_name(*awareness), "PerMonitorV2");
}

TEST(ConnectionIssueName, EveryCodeHasItsPrintedName) {
  // The position in this list is the numeric code of the issue, so reordering the enumeration or
  // adding to its middle breaks the match.
  const std::string_view names[] = {"UpdateRequired",       "BluetoothOff",  "BluetoothAccessRequired",
                                    "BluetoothUnsupported", "Handshake",     "PairingDataUnavailable",
                                    "UsbPrerequisite",      "UsbConnection", "BluetoothConnection"};
  for (std::size_t code = 0; code < std::size(names); ++code)
    EXPECT_EQ(connection_issue_name(static_cast<ConnectionIssue>(code)), names[code]);
}

} // namespace
} // namespace tessaline::settings
