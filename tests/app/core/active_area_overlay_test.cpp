#include "app/core/active_area_overlay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "recording_transport.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using config::Config;
using config::PencilMapping;

Config configured(PencilMapping mode) {
  Config config = config::default_config();
  config.pencil_mapping = mode;
  config.ipad_region = {0.1, 0.2, 0.3, 0.4};
  config.display_region = {0.5, 0.0, 0.5, 1.0};
  config.finger_tap_enabled = true;
  config.finger_scroll_enabled = true;
  return config;
}

TEST(ComputerName, BlankOrMissingNamesBecomeWindowsPc) {
  struct Case {
    std::optional<std::string_view> variable;
    std::string expected;
  };
  const Case cases[] = {
      {"STUDIO-PC", "STUDIO-PC"}, {" Studio PC\t", " Studio PC\t"}, // sent untrimmed
      {"", "Windows PC"},         {"   ", "Windows PC"},
      {"\t\r\n", "Windows PC"},   {std::nullopt, "Windows PC"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(overlay_computer_name(c.variable), c.expected);
}

TEST(DescribeActiveArea, ReadsThisPcsComputerName) {
  const char* saved = std::getenv("COMPUTERNAME");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  const Config config = configured(PencilMapping::Absolute);
  setenv("COMPUTERNAME", "  \t ", 1);
  EXPECT_EQ(describe_active_area(config, true).host_name, "Windows PC");
  setenv("COMPUTERNAME", "ATELIER", 1);
  EXPECT_EQ(describe_active_area(config, true).host_name, "ATELIER");
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(describe_active_area(config, true).host_name, "Windows PC");
  if (previous)
    setenv("COMPUTERNAME", previous->c_str(), 1);
}

TEST(DescribeActiveArea, AbsoluteModeCarriesTheConfiguredRegions) {
  const protocol::ActiveArea area = describe_active_area(configured(PencilMapping::Absolute), true, "STUDIO");
  EXPECT_EQ(area.ipad_region, (protocol::AreaRegion{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(area.display_region, (protocol::AreaRegion{0.5, 0.0, 0.5, 1.0}));
  EXPECT_EQ(area.finger_tap_enabled, true);
  EXPECT_EQ(area.finger_scroll_enabled, true);
  EXPECT_EQ(area.host_name, "STUDIO");
  EXPECT_EQ(area.host_platform, "windows");
}

TEST(DescribeActiveArea, RelativeModeCarriesFullRegionsWhateverIsConfigured) {
  const protocol::ActiveArea area = describe_active_area(configured(PencilMapping::Relative), true, "   ");
  EXPECT_EQ(area.ipad_region, (protocol::AreaRegion{0, 0, 1, 1}));
  EXPECT_EQ(area.display_region, (protocol::AreaRegion{0, 0, 1, 1}));
  EXPECT_EQ(area.host_name, "Windows PC");
}

TEST(DescribeActiveArea, FingerFlagsOnlyWhenAskedFor) {
  const protocol::ActiveArea area = describe_active_area(configured(PencilMapping::Absolute), false, "PC");
  // Always present in the record, false here.
  EXPECT_EQ(area.finger_tap_enabled, false);
  EXPECT_EQ(area.finger_scroll_enabled, false);
  Config off = configured(PencilMapping::Absolute);
  off.finger_scroll_enabled = false;
  const protocol::ActiveArea with = describe_active_area(off, true, "PC");
  EXPECT_EQ(with.finger_tap_enabled, true);
  EXPECT_EQ(with.finger_scroll_enabled, false);
}

using testing::RecordingTransport;

class RecordingWifi final : public WifiOverlayOutlet {
public:
  void offer_active_area(const protocol::ActiveArea& area) override { offered.push_back(area); }
  std::vector<protocol::ActiveArea> offered;
};

TEST(PublishActiveArea, GoesToTheCurrentConnectionsTransportOnly) {
  const Config config = configured(PencilMapping::Absolute);
  const protocol::ActiveArea expected = describe_active_area(config, true, "PC");
  for (records::TransportKind kind :
       {records::TransportKind::Usb, records::TransportKind::Wifi, records::TransportKind::Bluetooth}) {
    RecordingTransport usb;
    RecordingTransport bluetooth;
    RecordingWifi wifi;
    publish_active_area_for(kind, usb, bluetooth, &wifi, config, "PC");
    EXPECT_EQ(usb.published.size(), kind == records::TransportKind::Usb ? 1u : 0u);
    EXPECT_EQ(bluetooth.published.size(), kind == records::TransportKind::Bluetooth ? 1u : 0u);
    EXPECT_EQ(wifi.offered.size(), kind == records::TransportKind::Wifi ? 1u : 0u);
    for (const auto* list : {&usb.published, &bluetooth.published, &wifi.offered}) {
      for (const auto& area : *list)
        EXPECT_EQ(area, expected);
    }
  }
}

TEST(PublishActiveArea, WithoutAWifiManagerNothingIsSent) {
  ::tessaline::testing::LogCapture log;
  RecordingTransport usb;
  RecordingTransport bluetooth;
  publish_active_area_for(records::TransportKind::Wifi, usb, bluetooth, nullptr, configured(PencilMapping::Absolute),
                          "PC");
  EXPECT_TRUE(usb.published.empty());
  EXPECT_TRUE(bluetooth.published.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(PublishActiveArea, ATransportErrorIsLoggedAndDropped) {
  ::tessaline::testing::LogCapture log;
  RecordingTransport usb;
  usb.publish_answer = transport::transport_error("no iPad overlay session is active");
  RecordingTransport bluetooth;
  publish_active_area_for(records::TransportKind::Usb, usb, bluetooth, nullptr, configured(PencilMapping::Relative),
                          "PC");
  EXPECT_EQ(usb.published.size(), 1u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "debug [config] active-area overlay not sent: no iPad overlay session is active"}));
}

} // namespace
} // namespace tessaline::core
