/*
 * Fills a StatusRecord by hand, turns it into a snapshot for a given time, and checks the
 * snapshot's rows, its JSON text, or whether two snapshots count as different. The JSON is
 * compared as exact text, so key order, null handling and number format are all part of what is
 * fixed here. A second group of tests works on the record itself: when the connection revision
 * moves, which id may be connected to, and which paired device becomes the reconnect target. Time
 * is passed in as a number, so no result depends on the clock.
 */
#include "app/records/status_snapshot.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

// Milliseconds. Tests about age add to or subtract from this value, and it appears literally as
// updated_at_unix_ms in the expected JSON, so changing it means changing those strings too.
constexpr std::uint64_t now = 1'700'000'000'000;

// Passing a later or earlier time ages the record without touching it. The language is fixed to
// English because the expected label texts are English.
SettingsStatusSnapshot snapshot_of(const StatusRecord& record, std::uint64_t at = now) {
  return build_status_snapshot(record, at, UiLanguage::English);
}

// The values that are not parameters are the same for every row built here, so two rows differ
// only by what the test passes. The 7 has no counterpart in the JSON rows expected below. Tests
// that need a busy row set that flag afterwards.
DeviceEntry device(std::string id, std::string name, std::optional<std::int16_t> rssi, bool trusted = false) {
  return DeviceEntry{std::move(id), std::move(name), rssi, trusted, 7u, std::nullopt, false, false};
}

// An unset optional at the top level is written as null rather than left out, so a reader finds
// the same keys for an empty record as for a full one. Lists are written as [] and the revision
// starts at 0.
TEST(StatusSnapshot, AnEmptyRecordWritesEveryKeyInOrder) {
  EXPECT_EQ(serialize_status_snapshot(snapshot_of(StatusRecord{})),
            R"({"usbAttached":null,"pending_device":null,"usb_probing":false,"updated_at_unix_ms":1700000000000,)"
            R"("label":"Not connected","state":"disconnected","connection_revision":0,"connected":false,)"
            R"("device_name":null,"transport":null,"usb_error":null,"connection_error":null,)"
            R"("connection_error_transport":null,"transport_notice":null,"pairing_device":null,"pairing_code":null,)"
            R"("pairing_attempt_id":null,"pairing_expires_at_unix_ms":null,"pairing_confirmed_on_windows":false,)"
            R"("discovered_devices":[],"wifi_available":false,"wifi_access_denied":false,"wireless_device_id":null,)"
            R"("paired_devices":[],"forget_result":null,"device_info":null,"surface_size":null,)"
            R"("pencil_input_received":false,"update_state":null})");
}

// Fixes the written form of the nested values. Unset optionals are handled in two ways:
// device_info leaves the key out (no osVersion or isCharging below), while a device row without a
// signal reading keeps "rssi":null.
TEST(StatusSnapshot, AFullRecordWritesItsValues) {
  StatusRecord record;
  // The model identifier is turned into a readable name for the label: "iPad16,5" together with
  // the USB transport gives "Connected via USB", a dash and "iPad Pro M4".
  record.connection_state = ConnectionState::connected("iPad16,5");
  record.connected = true;
  record.connection_revision = 42;
  // The double quotes must come out escaped with a backslash, while the apostrophe stays as it is.
  record.device_name = "Ann's \"iPad\"";
  record.transport = TransportKind::Usb;
  record.connection_error = "lost";
  record.connection_error_transport = TransportKind::Wifi;
  // A notice that carries data is written as an object keyed by its kind, here {"Changed":{...}}.
  // A kind without data becomes a bare string, as the fifteen-second test shows.
  record.transport_notice = TransportNoticeKind{TransportNoticeKind::Kind::Changed, "Wi-Fi", "USB-C"};
  record.transport_notice_at_unix_ms = now;
  record.pairing_code = "123456";
  record.pairing_expires_at_unix_ms = now + 60000;
  record.discovered_devices = {device("wifi:a", "Ann", -50, true)};
  record.paired_devices = {device("wifi:a", "Ann", std::nullopt, true)};
  record.wifi_available = true;
  record.forget_result = ForgetResult{RequestTime{5, -3}, "not paired"};
  // The battery level is a float and must be written with float precision: 0.1, not the
  // 0.10000000149011612 that widening it to double would give.
  record.device_info = protocol::DeviceInfo{"iPad16,5", 256, std::nullopt, 0.1f, std::nullopt};
  // Whole numbers in a double field keep a decimal part, so 1024 is written as 1024.0.
  record.surface_size = StatusSurfaceSize{1024, 768};
  record.pencil_input_received = true;
  record.update_state = records::PublishedUpdateState{records::CurrentUpdateState{9}};
  // The record is already connected at this point, so attaching the cable leaves the revision at
  // 42. Since the transport is USB, the cable also adds no row of its own to discovered_devices.
  set_usb_attachment(record, UsbAttachment{"usb-1", "wifi:a", "Ann", true, WiredState::Connecting});
  EXPECT_EQ(
      serialize_status_snapshot(snapshot_of(record)),
      R"({"usbAttached":{"id":"usb-1","name":"Ann","state":"connecting"},"pending_device":null,)"
      R"("usb_probing":false,"updated_at_unix_ms":1700000000000,)"
      "\"label\":\"Connected via USB \u2014 iPad Pro M4\",\"state\":\"connected\",\"connection_revision\":42,"
      R"("connected":true,"device_name":"Ann's \"iPad\"","transport":"USB","usb_error":null,)"
      R"("connection_error":"lost","connection_error_transport":"Wi-Fi",)"
      R"("transport_notice":{"Changed":{"previous":"Wi-Fi","current":"USB-C"}},"pairing_device":null,)"
      R"("pairing_code":"123456","pairing_attempt_id":null,"pairing_expires_at_unix_ms":1700000060000,)"
      R"("pairing_confirmed_on_windows":false,)"
      R"("discovered_devices":[{"id":"wifi:a","name":"Ann","trusted":true,"rssi":-50,"busy":false,"wired":false}],)"
      R"("wifi_available":true,"wifi_access_denied":false,"wireless_device_id":null,)"
      R"("paired_devices":[{"id":"wifi:a","name":"Ann","trusted":true,"rssi":null,"busy":false,"wired":false}],)"
      R"("forget_result":{"request":{"requested_at_unix_ms":5,"performance_counter":-3},"error":"not paired"},)"
      R"("device_info":{"modelIdentifier":"iPad16,5","storageGB":256,"batteryLevel":0.1},)"
      R"("surface_size":[1024.0,768.0],"pencil_input_received":true,)"
      R"("update_state":{"Current":{"checked_at_unix_secs":9}}})");
}

// JSON has no spelling for infinity or NaN, so such a number becomes null on its own and its
// finite neighbour, 0.5, is still written. A storage size of 0 is a real value and is kept.
TEST(StatusSnapshot, NonFiniteNumbersAreNull) {
  StatusRecord record;
  record.surface_size = StatusSurfaceSize{std::numeric_limits<double>::infinity(), 0.5};
  record.device_info = protocol::DeviceInfo{"iPad", 0, "17.0", std::nanf(""), false};
  const std::string text = serialize_status_snapshot(snapshot_of(record));
  EXPECT_NE(text.find(R"("surface_size":[null,0.5])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("device_info":{"modelIdentifier":"iPad","storageGB":0,"osVersion":"17.0",)"
                      R"("batteryLevel":null,"isCharging":false})"),
            std::string::npos)
      << text;
}

TEST(StatusSnapshot, TransportNoticeLastsFifteenSeconds) {
  StatusRecord record;
  record.transport_notice = TransportNoticeKind{TransportNoticeKind::Kind::SwitchedToUsb, {}, {}};
  record.transport_notice_at_unix_ms = now;
  // The limit is inclusive: an age of 15000 ms still shows the notice and 15001 ms does not. Times
  // are unsigned, so a plain subtraction for the third check would wrap to a huge age and hide the
  // notice.
  EXPECT_TRUE(snapshot_of(record, now + 15000).transport_notice);
  EXPECT_FALSE(snapshot_of(record, now + 15001).transport_notice);
  // A stamp in the future counts as age 0.
  EXPECT_TRUE(snapshot_of(record, now - 1000).transport_notice);
  EXPECT_NE(serialize_status_snapshot(snapshot_of(record, now)).find(R"("transport_notice":"SwitchedToUsb")"),
            std::string::npos);
}

// Covers when the attached iPad gets a wired row among the discovered devices and when its state
// is shown on the paired row. The attachment itself is in the snapshot in each case, even where no
// row is added.
TEST(StatusSnapshot, TheCabledIpadJoinsTheDeviceRows) {
  struct Case {
    std::string name;
    std::optional<TransportKind> transport;
    // The second string is the id that ties the cable to the device rows; the first identifies the
    // attachment and is the one checked in usb_attached.
    UsbAttachment cable;
    std::vector<DeviceEntry> discovered;
    std::vector<SettingsDeviceSnapshot> expected_discovered;
    // The state expected on the single paired row, which is the same trusted "wifi:a" in all
    // cases.
    std::optional<WiredState> expected_paired_state;
  };
  const DeviceEntry ann = device("wifi:a", "Ann", -60, true);
  const SettingsDeviceSnapshot ann_row{"wifi:a", "Ann", true, -60, false, false, std::nullopt};
  // In the first case Ann is discovered twice. Both of her rows go, Bob's stays, and one wired row
  // comes last with the cable's name and no signal reading. In the third case the cable still
  // waits for the app, so the trusted wireless row, which is usable now, is kept instead. In the
  // last case the cable's id matches no row, so it is added beside Ann and the paired row shows no
  // state.
  const std::vector<Case> cases = {
      {"connecting over Bluetooth",
       TransportKind::Bluetooth,
       {"usb-1", "wifi:a", "Ann (cable)", true, WiredState::Connecting},
       {ann, device("wifi:b", "Bob", -40), ann},
       {{"wifi:b", "Bob", false, -40, false, false, std::nullopt},
        {"wifi:a", "Ann (cable)", true, std::nullopt, false, true, WiredState::Connecting}},
       WiredState::Connecting},
      {"over USB nothing is added",
       TransportKind::Usb,
       {"usb-1", "wifi:a", "Ann", true, WiredState::Connecting},
       {ann},
       {ann_row},
       std::nullopt},
      {"waiting for the app beside a ready trusted row",
       std::nullopt,
       {"usb-1", "wifi:a", "Ann", true, WiredState::WaitingForApp},
       {ann},
       {ann_row},
       std::nullopt},
      {"untrusted cable has no paired row",
       std::nullopt,
       {"usb-2", "usb:2", "New iPad", false, WiredState::WaitingForApp},
       {ann},
       {ann_row, {"usb:2", "New iPad", false, std::nullopt, false, true, WiredState::WaitingForApp}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    StatusRecord record;
    record.transport = c.transport;
    record.discovered_devices = c.discovered;
    record.paired_devices = {device("wifi:a", "Ann", std::nullopt, true)};
    set_usb_attachment(record, c.cable);
    const auto snapshot = snapshot_of(record);
    EXPECT_EQ(snapshot.discovered_devices, c.expected_discovered) << c.name;
    EXPECT_EQ(snapshot.paired_devices.at(0).wired_state, c.expected_paired_state) << c.name;
    // The next line dereferences the optional, so a missing value has to end the test here; later
    // cases are then not run.
    ASSERT_TRUE(snapshot.usb_attached) << c.name;
    EXPECT_EQ(snapshot.usb_attached->id, c.cable.id) << c.name;
  }
}

// Readings fall into three bands: -55 and above, -56 to -70, and -71 and below. Only a move across
// an edge counts, so -56 to -55 is a change although it is one step, while -55 to -10 is none.
// Having no reading is a state of its own, different even from -90.
TEST(StatusSnapshot, SignalStrengthChangesCountByBand) {
  const std::vector<std::tuple<std::optional<std::int16_t>, std::optional<std::int16_t>, bool>> cases = {
      {-60, -57, false}, {-56, -55, true},   {-55, -10, false},         {-70, -56, false},
      {-70, -71, true},  {-71, -120, false}, {std::nullopt, -90, true}, {std::nullopt, std::nullopt, false},
  };
  for (const auto& [before, after, differs] : cases) {
    StatusRecord record;
    record.discovered_devices = {device("wifi:a", "Ann", before)};
    const auto first = snapshot_of(record);
    record.discovered_devices[0].rssi = after;
    // The second snapshot is also 1 ms later, which must not count. A missing reading is printed
    // as 0 in the failure message.
    EXPECT_EQ(snapshot_differs(first, snapshot_of(record, now + 1)), differs)
        << before.value_or(0) << " -> " << after.value_or(0);
  }
}

TEST(StatusSnapshot, WhatCountsAsAChange) {
  StatusRecord record;
  // With a NaN in it, this record differs from itself in any two snapshots, so an unchanged record
  // would still be reported as changed.
  record.surface_size = StatusSurfaceSize{std::nan(""), 1};
  const auto base = snapshot_of(record);
  // The time of the snapshot alone is no change; a NaN never equals itself.
  EXPECT_TRUE(snapshot_differs(base, snapshot_of(record, now + 4000)));
  record.surface_size = StatusSurfaceSize{1, 1};
  const auto plain = snapshot_of(record);
  EXPECT_FALSE(snapshot_differs(plain, snapshot_of(record, now + 4000)));
  record.usb_error = "x";
  EXPECT_TRUE(snapshot_differs(plain, snapshot_of(record)));
  // Cleared again so that the next check differs from plain by the device row alone.
  record.usb_error.reset();
  record.discovered_devices = {device("wifi:a", "Ann", -50)};
  EXPECT_TRUE(snapshot_differs(plain, snapshot_of(record)));
}

// The revision moves when another cable comes or goes while nothing is connected. With both ids
// unchanged, a new name or state is stored but the revision stays at 1; "usb-2" then takes it to
// 2. Detaching while connected clears the attachment without moving it, and clearing an attachment
// that is already empty is no change.
TEST(StatusRecordRules, UsbAttachmentMovesTheRevisionWhileNothingIsConnected) {
  StatusRecord record;
  set_usb_attachment(record, UsbAttachment{"usb-1", "a", "Ann", false, WiredState::WaitingForApp});
  EXPECT_EQ(record.connection_revision, 1u);
  set_usb_attachment(record, UsbAttachment{"usb-1", "a", "Ann renamed", true, WiredState::Connecting});
  EXPECT_EQ(record.connection_revision, 1u);
  EXPECT_EQ(record.usb_attachment->name, "Ann renamed");
  set_usb_attachment(record, UsbAttachment{"usb-2", "b", "Bob", false, WiredState::WaitingForApp});
  EXPECT_EQ(record.connection_revision, 2u);
  record.connected = true;
  set_usb_attachment(record, std::nullopt);
  EXPECT_EQ(record.connection_revision, 2u);
  EXPECT_FALSE(record.usb_attachment);
  record.connected = false;
  set_usb_attachment(record, std::nullopt);
  EXPECT_EQ(record.connection_revision, 2u);
}

// A connection is refused while one exists, while one is pending to any device, and for an id that
// is not known. Otherwise the cable's state is looked at for its own id, then the discovered rows.
TEST(StatusRecordRules, MayConnectTo) {
  struct Case {
    std::string name;
    std::function<void(StatusRecord&)> setup;
    std::string id;
    bool expected;
  };
  // Writes the field directly, so the revision rules of set_usb_attachment play no part. The state
  // is captured by value because the returned function outlives the parameter.
  const auto cable = [](WiredState state) {
    return [state](StatusRecord& r) { r.usb_attachment = UsbAttachment{"usb-1", "a", "Ann", true, state}; };
  };
  const std::vector<Case> cases = {
      {"free discovered row", [](StatusRecord& r) { r.discovered_devices = {device("b", "Bob", -50)}; }, "b", true},
      {"unknown id", [](StatusRecord&) {}, "b", false},
      {"busy untrusted row passed over",
       [](StatusRecord& r) {
         // Two rows with the same id, both busy: the search must go past the first and still find
         // nothing.
         r.discovered_devices = {device("b", "Bob", -50), device("b", "Bob", -50)};
         r.discovered_devices[0].busy = true;
         r.discovered_devices[1].busy = true;
       },
       "b", false},
      {"busy but trusted",
       [](StatusRecord& r) {
         // A busy row blocks only devices that are not trusted; this one differs from the case
         // above by the trusted flag.
         r.discovered_devices = {device("b", "Bob", -50, true)};
         r.discovered_devices[0].busy = true;
       },
       "b", true},
      {"while connected",
       [](StatusRecord& r) {
         r.discovered_devices = {device("b", "Bob", -50)};
         r.connected = true;
       },
       "b", false},
      {"while a connection is pending",
       [](StatusRecord& r) {
         r.discovered_devices = {device("b", "Bob", -50)};
         // The pending device is "c", yet "b" is refused too.
         r.pending_device = "c";
       },
       "b", false},
      {"cable disconnected", cable(WiredState::Disconnected), "a", true},
      {"cable connecting", cable(WiredState::Connecting), "a", false},
      {"cable disconnected while probing",
       [&](StatusRecord& r) {
         // A disconnected cable is accepted on its own, as two cases above, so the refusal here
         // comes from the probing flag.
         cable(WiredState::Disconnected)(r);
         r.usb_probing = true;
       },
       "a", false},
      {"cable waiting for the app falls back to the rows",
       [&](StatusRecord& r) {
         // A cable in this state does not refuse the id; the free discovered row with the same id
         // decides.
         cable(WiredState::WaitingForApp)(r);
         r.discovered_devices = {device("a", "Ann", -50)};
       },
       "a", true},
  };
  for (const auto& c : cases) {
    StatusRecord record;
    c.setup(record);
    EXPECT_EQ(may_connect_to(record, c.id), c.expected) << c.name;
  }
}

// The wanted id is taken if it is paired, otherwise the first paired device is used. With nothing
// paired the target is cleared, which is why "stale" does not survive the first call. Asking for
// the unpaired "wifi:c" replaces "wifi:b" with "wifi:a".
TEST(StatusRecordRules, ReconnectTarget) {
  StatusRecord record;
  record.reconnect_target = "stale";
  update_reconnect_target(record, "wifi:b");
  EXPECT_EQ(record.reconnect_target, std::nullopt);
  record.paired_devices = {device("wifi:a", "Ann", std::nullopt, true), device("wifi:b", "Bob", std::nullopt, true)};
  update_reconnect_target(record, "wifi:b");
  EXPECT_EQ(record.reconnect_target, "wifi:b");
  update_reconnect_target(record, "wifi:c");
  EXPECT_EQ(record.reconnect_target, "wifi:a");
  update_reconnect_target(record, "");
  EXPECT_EQ(record.reconnect_target, "wifi:a");
}

// The start value is the time in milliseconds times 1000. UINT64_MAX / 999 times 1000 no longer
// fits in 64 bits, so the result stops at the maximum instead of wrapping to a small number.
TEST(StatusRecordRules, StartingRevision) {
  EXPECT_EQ(starting_connection_revision(1'700'000'000'000), 1'700'000'000'000'000u);
  EXPECT_EQ(starting_connection_revision(UINT64_MAX / 999), UINT64_MAX);
}

} // namespace
} // namespace tessaline::records
