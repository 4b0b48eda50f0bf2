#include "app/records/status_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

TEST(DeviceDisplayLabel, ModelIdentifiersAndNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"iPad8,11", "iPad Pro 2020"},
      {"iPad8,3", "iPad Pro 2018"},
      {"iPad8,", "iPad Pro 2018"},
      {"iPad8,+12", "iPad Pro 2020"},
      {"iPad8,-1", "iPad Pro 2018"},
      {"iPad8,999", "iPad Pro 2018"},
      {"iPad8,+", "iPad Pro 2018"},
      {"  iPad12,2  ", "iPad 9"},
      {"iPad7,11", "iPad 7"},
      {"iPad11,7", "iPad 8"},
      {"iPad16,5", "iPad Pro M4"},
      {"iPad16,1", "iPad mini 7"},
      {"\xe3\x80\x80iPad16,3\xc2\xa0", "iPad Pro M4"},
      {"", "iPad"},
      {" \t ", "iPad"},
      {"Pad", "Pad"},
      {"My iPad", "My iPad"},
      {"Studio iPad (Work)", "Studio iPad (Work)"},
      {"12.9-inch iPad Pro (4th generation)", "iPad Pro 4"},
      {"iPad Air (5th generation)", "iPad Air 5"},
      {"Sketch pad (first generation)", "Sketch pad "},
      {"Board (M2))", "Board M2"},
      {"Board ()", "Board ()"},
      {"iPad99,1", "iPad"},
  };
  for (const auto& [name, label] : cases)
    EXPECT_EQ(device_display_label(name), label) << name;
}

StatusRecord record_in(ConnectionState state) {
  StatusRecord record;
  record.connection_state = std::move(state);
  record.connected = record.connection_state.kind == ConnectionState::Kind::Connected;
  return record;
}

TEST(StatusLine, EveryCaseInBothLanguages) {
  struct Case {
    std::string name;
    StatusRecord record;
    std::string english;
    std::string chinese;
  };
  StatusRecord pairing_unconfirmed = record_in(ConnectionState::handshaking());
  pairing_unconfirmed.pairing_device = "iPad16,5";
  StatusRecord pairing_confirmed = pairing_unconfirmed;
  pairing_confirmed.pairing_confirmed_on_windows = true;
  StatusRecord via_unknown = record_in(ConnectionState::connected("iPad16,5"));
  StatusRecord via_bluetooth = via_unknown;
  via_bluetooth.transport = TransportKind::Bluetooth;
  StatusRecord via_usb = via_unknown;
  via_usb.transport = TransportKind::Usb;
  via_usb.usb_error = "cable unplugged";
  StatusRecord error_with_usb = record_in(ConnectionState::error("link lost"));
  error_with_usb.usb_error = "usbmuxd is not running";
  const std::vector<Case> cases = {
      {"pairing unconfirmed", pairing_unconfirmed, "Pairing \u2014 confirm the matching code on iPad Pro M4",
       "\u914d\u5bf9 \u2014 \u8bf7\u786e\u8ba4 iPad Pro M4 \u4e0a\u663e\u793a\u7684\u9a8c\u8bc1\u7801\u4e00\u81f4"},
      {"pairing confirmed", pairing_confirmed, "Pairing \u2014 waiting for confirmation on iPad Pro M4",
       "\u914d\u5bf9 \u2014 \u6b63\u5728\u7b49\u5f85 iPad Pro M4 \u786e\u8ba4"},
      {"handshaking", record_in(ConnectionState::handshaking()), "Securing connection\u2026",
       "\u6b63\u5728\u5efa\u7acb\u5b89\u5168\u8fde\u63a5\u2026"},
      {"pairing state", record_in(ConnectionState::pairing("Ann's iPad")), "Pairing \u2014 Ann's iPad",
       "\u6b63\u5728\u4e0e Ann's iPad \u914d\u5bf9"},
      {"connected via unknown link", via_unknown, "Connected via unknown link \u2014 iPad Pro M4",
       "\u5df2\u901a\u8fc7 \u672a\u77e5\u94fe\u8def \u8fde\u63a5 \u2014 iPad Pro M4"},
      {"connected via Bluetooth", via_bluetooth, "Connected via Bluetooth \u2014 iPad Pro M4",
       "\u5df2\u901a\u8fc7 \u84dd\u7259 \u8fde\u63a5 \u2014 iPad Pro M4"},
      {"connected shows no USB error", via_usb, "Connected via USB \u2014 iPad Pro M4",
       "\u5df2\u901a\u8fc7 USB \u8fde\u63a5 \u2014 iPad Pro M4"},
      {"error with USB error", error_with_usb, "Connection error \u2014 link lost \u2014 usbmuxd is not running",
       "\u8fde\u63a5\u9519\u8bef \u2014 link lost \u2014 usbmuxd is not running"},
      {"disconnected", record_in(ConnectionState::disconnected()), "Not connected", "\u672a\u8fde\u63a5"},
      {"awaiting selection", record_in(ConnectionState::awaiting_selection()), "Not connected", "\u672a\u8fde\u63a5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_line(c.record, UiLanguage::English), c.english) << c.name;
    EXPECT_EQ(status_line(c.record, UiLanguage::Chinese), c.chinese) << c.name;
  }
}

TEST(StatusLine, LanguageIds) {
  for (std::uint16_t id : {0x0004, 0x0804, 0x1004})
    EXPECT_EQ(ui_language_from_id(id), UiLanguage::Chinese) << id;
  for (std::uint16_t id : {0x0404, 0x0C04, 0x1404, 0x0409, 0x0000, 0x0007})
    EXPECT_EQ(ui_language_from_id(id), UiLanguage::English) << id;
}

TEST(TrayDeviceEntries, OneEntryPerIdInListOrder) {
  const std::vector<DeviceEntry> devices = {
      {"a", "iPad8,11", -50, true, std::nullopt, std::nullopt, false, false},
      {"b", "My iPad", std::nullopt, false, std::nullopt, std::nullopt, true, false},
      {"a", "Other", std::nullopt, false, std::nullopt, std::nullopt, false, true},
  };
  const std::vector<TrayDeviceEntry> expected = {{"a", "iPad Pro 2020", true, false, false},
                                                 {"b", "My iPad", false, true, false}};
  EXPECT_EQ(tray_device_entries(devices), expected);
}

} // namespace
} // namespace tessaline::records
