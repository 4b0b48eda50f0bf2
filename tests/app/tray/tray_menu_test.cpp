/*
 * Checks the rules that turn a status record into a tray menu, without a host or a loop. A table
 * of records drives the visibility of the connection items, and further tests cover device labels,
 * language choice and the update text. The last tests pass a MenuState to menu_items() and compare
 * the resulting list. Expected texts are written out in both languages, so a change of wording has
 * to be made here too.
 */
#include "app/tray/tray_menu.hpp"

#include <gtest/gtest.h>

namespace tessaline::tray {
namespace {

using records::ConnectionState;
using records::UiLanguage;

// Every device gets the same name, because the visibility rules tested with it depend on the id
// and the trusted flag.
records::DeviceEntry device(std::string id, bool trusted) {
  records::DeviceEntry entry;
  entry.id = std::move(id);
  entry.name = "Studio iPad";
  entry.trusted = trusted;
  return entry;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits. The four flags of expected stand for Connect, Disconnect, Pair and
// Reconnect, in that order.
struct VisibilityCase {
  const char* name;
  records::StatusRecord status;
  MenuVisibility expected;
};

// The starting point is a record in which Reconnect is possible: one trusted device is discovered
// and it is also the target. A case then changes the one thing it is about.
records::StatusRecord record(ConnectionState state, std::optional<records::TransportKind> transport = std::nullopt) {
  records::StatusRecord status;
  status.connection_state = std::move(state);
  status.transport = transport;
  status.discovered_devices = {device("ble:A1", true)};
  status.reconnect_target = "ble:A1";
  return status;
}

std::vector<VisibilityCase> visibility_cases() {
  std::vector<VisibilityCase> cases;
  cases.push_back({"ConnectedOverUsbShowsOnlyDisconnect",
                   record(ConnectionState::connected("iPad"), records::TransportKind::Usb),
                   {false, true, false, false}});
  // Being connected is not enough for Disconnect: without a transport all four items are hidden.
  // The next case is the reverse, a transport without a connection, with the same result.
  cases.push_back({"ConnectedWithoutTransportShowsNothing", record(ConnectionState::connected("iPad")), {}});
  cases.push_back({"UsbTransportWhileNotConnectedShowsNothing",
                   record(ConnectionState::handshaking(), records::TransportKind::Usb),
                   {}});
  cases.push_back({"IdleWithTrustedTargetShowsAllButDisconnect",
                   record(ConnectionState::discovering()),
                   {true, false, true, true}});
  // Differs from the idle case in its state alone: Connect goes, while Pair and Reconnect stay.
  cases.push_back({"HandshakingHidesConnect", record(ConnectionState::handshaking()), {false, false, true, true}});
  // A device waiting to be connected hides Connect and Reconnect, although the list and the target
  // would allow both.
  auto pending = record(ConnectionState::awaiting_selection());
  pending.pending_device = "ble:A1";
  cases.push_back({"PendingDeviceKeepsOnlyPair", pending, {false, false, true, false}});
  auto probing = record(ConnectionState::disconnected());
  probing.usb_probing = true;
  cases.push_back({"UsbProbeKeepsOnlyPair", probing, {false, false, true, false}});
  // The target is still discovered but no longer trusted. That is enough to hide Reconnect, while
  // Connect needs only a device in the list.
  auto untrusted = record(ConnectionState::disconnected());
  untrusted.discovered_devices = {device("ble:A1", false)};
  cases.push_back({"UntrustedTargetHidesReconnect", untrusted, {true, false, true, false}});
  // The list holds a trusted device, but not the target: ble:B2 is no match for ble:A1.
  auto absent = record(ConnectionState::disconnected());
  absent.discovered_devices = {device("ble:B2", true)};
  cases.push_back({"TargetNotDiscoveredHidesReconnect", absent, {true, false, true, false}});
  // An empty list takes away Connect, which would have nothing to offer, and Reconnect, whose
  // target is not there.
  auto empty = record(ConnectionState::disconnected());
  empty.discovered_devices.clear();
  cases.push_back({"NothingDiscoveredShowsOnlyPair", empty, {false, false, true, false}});
  auto no_target = record(ConnectionState::disconnected());
  no_target.reconnect_target.reset();
  cases.push_back({"NoTargetHidesReconnect", no_target, {true, false, true, false}});
  return cases;
}

class MenuVisibilityTest : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(MenuVisibilityTest, FollowsTheRecord) {
  EXPECT_EQ(compute_menu_visibility(GetParam().status), GetParam().expected);
}

// Names each test after its row, so a failure shows the case and not just an index.
INSTANTIATE_TEST_SUITE_P(Cases, MenuVisibilityTest, ::testing::ValuesIn(visibility_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The suffix is chosen in the order wired, busy, trusted. Enabling has a rule of its own: only a
// device that is busy and neither trusted nor wired is disabled. So the trusted and busy row says
// it is connected to another computer and can still be clicked.
TEST(TrayDeviceItem, SuffixAndEnabledFollowTheFirstRuleThatHolds) {
  struct Case {
    bool trusted, busy, wired;
    const char* english;
    const char* chinese;
    bool enabled;
  };
  const Case cases[] = {
      {false, false, false, "iPad Air 5", "iPad Air 5", true},
      {true, false, false, "iPad Air 5 (Paired)", "iPad Air 5（已配对）", true},
      {false, true, false, "iPad Air 5 (Connected to another computer)", "iPad Air 5（已连接到其他电脑）", false},
      {true, true, false, "iPad Air 5 (Connected to another computer)", "iPad Air 5（已连接到其他电脑）", true},
      {false, true, true, "iPad Air 5 (USB-C)", "iPad Air 5 (USB-C)", true},
      {true, false, true, "iPad Air 5 (USB-C)", "iPad Air 5 (USB-C)", true},
  };
  for (const auto& c : cases) {
    const records::TrayDeviceEntry entry{"id", "iPad Air 5", c.trusted, c.busy, c.wired};
    SCOPED_TRACE(c.english);
    EXPECT_EQ(device_item_label(entry, UiLanguage::English), c.english);
    EXPECT_EQ(device_item_label(entry, UiLanguage::Chinese), c.chinese);
    EXPECT_EQ(device_item_enabled(entry), c.enabled);
  }
}

TEST(TrayTexts, TooltipAtStartSaysTheTrayIsLooking) {
  EXPECT_EQ(tray_tooltip(tray_texts(UiLanguage::English).looking_for_ipads), "Tessaline — looking for iPads");
  EXPECT_EQ(tray_tooltip(tray_texts(UiLanguage::Chinese).looking_for_ipads), "Tessaline — 正在搜索 iPad");
}

TEST(TrayTexts, ChineseOnlyForTheSimplifiedLanguageIds) {
  for (const std::uint16_t id : {0x0004, 0x0804, 0x1004})
    EXPECT_EQ(tray_texts(records::ui_language_from_id(id)).quit, "退出 Tessaline") << id;
  // The whole id counts, not just its low byte: 0x0404 and 0x0804 both end in 04, but only the
  // second gives Chinese. Zero falls back to English.
  for (const std::uint16_t id : {0x0404, 0x0C04, 0x1404, 0x0409, 0x0000})
    EXPECT_EQ(tray_texts(records::ui_language_from_id(id)).quit, "Quit Tessaline") << id;
}

TEST(TrayTexts, UpdateItemNamesTheVersionOnOffer) {
  EXPECT_EQ(update_item_label(std::nullopt, UiLanguage::English), "Check for Updates…");
  EXPECT_EQ(update_item_label("1.2.3", UiLanguage::English), "Version 1.2.3 Available…");
  EXPECT_EQ(update_item_label(std::nullopt, UiLanguage::Chinese), "检查更新…");
  EXPECT_EQ(update_item_label("1.2.3", UiLanguage::Chinese), "版本 1.2.3 可用…");

  // Goes through the three states: no update state at all, a state saying the program is current,
  // and an offer. Only the offer yields a version.
  records::StatusRecord status;
  EXPECT_EQ(available_update_version(status), std::nullopt);
  status.update_state = records::PublishedUpdateState{records::CurrentUpdateState{5}};
  EXPECT_EQ(available_update_version(status), std::nullopt);
  records::AvailableUpdateState available;
  available.update.version = "1.2.3";
  status.update_state = records::PublishedUpdateState{available};
  EXPECT_EQ(available_update_version(status), "1.2.3");
}

// Lists the top level only; the ids of a submenu need a call on its children. Separators appear as
// "-" so that their places are compared as well.
std::vector<std::string> ids(const std::vector<MenuItem>& items, bool shown_only = false) {
  std::vector<std::string> result;
  for (const auto& item : items)
    if (item.visible || !shown_only)
      result.push_back(item.kind == MenuItemKind::Separator ? "-" : item.id);
  return result;
}

TEST(TrayMenuItems, AllItemsInOrder) {
  MenuState state;
  state.visibility = {true, true, true, true};
  state.devices = {{"ble:A1", "iPad Air 5", true, false, false}, {"usb:1", "iPad Pro M1", false, false, true}};
  state.pencil_mapping = config::PencilMapping::Relative;
  state.update_version = "1.2.3";
  const auto items = menu_items(state);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"status", "disconnect", "connect", "pair", "reconnect", "-", "pencil",
                                                  "-", "settings", "check-updates", "about", "-", "quit"}));
  // With all four flags set nothing is hidden, so both listings must agree.
  EXPECT_EQ(ids(items, true), ids(items));
  // status_text was not set, so this is the text a new MenuState starts with.
  EXPECT_EQ(items[0].text, "Not connected");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_EQ(items[2].kind, MenuItemKind::Submenu);
  EXPECT_EQ(ids(items[2].children), (std::vector<std::string>{"device:ble:A1", "device:usb:1"}));
  EXPECT_EQ(items[2].children[0].text, "iPad Air 5 (Paired)");
  EXPECT_EQ(items[2].children[1].text, "iPad Pro M1 (USB-C)");
  const auto& pencil = items[6];
  ASSERT_EQ(pencil.children.size(), 2u);
  EXPECT_EQ(pencil.children[0].kind, MenuItemKind::Check);
  // Absolute comes first and Relative second; the mark moved because the mapping was set above.
  EXPECT_FALSE(pencil.children[0].checked);
  EXPECT_TRUE(pencil.children[1].checked);
  EXPECT_EQ(items[9].text, "Version 1.2.3 Available…");
}

TEST(TrayMenuItems, HiddenItemsKeepTheirPlacesAndUnavailableUpdatesHaveNone) {
  MenuState state;
  state.language = UiLanguage::Chinese;
  state.status_text = "已连接";
  // Removes the item instead of hiding it. The later items move up by one, so About is at index 9
  // here and not 10, and the version set below has no effect.
  state.update_item = false;
  state.update_version = "1.2.3";
  const auto items = menu_items(state);
  // No visibility was set, and a new MenuState hides all four connection items. The full list
  // after this one shows that they still hold their places.
  EXPECT_EQ(ids(items, true),
            (std::vector<std::string>{"status", "-", "pencil", "-", "settings", "about", "-", "quit"}));
  EXPECT_EQ(ids(items), (std::vector<std::string>{"status", "disconnect", "connect", "pair", "reconnect", "-", "pencil",
                                                  "-", "settings", "about", "-", "quit"}));
  EXPECT_EQ(items[0].text, "已连接");
  EXPECT_EQ(items[1].text, "断开连接");
  EXPECT_EQ(items[6].text, "Pencil 模式");
  EXPECT_TRUE(items[6].children[0].checked);
  EXPECT_EQ(items[6].children[0].text, "绝对");
  EXPECT_EQ(items[8].text, "设置…");
  EXPECT_EQ(items[9].text, "关于 Tessaline");
}

} // namespace
} // namespace tessaline::tray
