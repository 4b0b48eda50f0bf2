/*
 * Checks how status.json is read, first field by field and then against the receiver's own writer.
 * A table pairs short documents with either a check on the snapshot or a part of the expected
 * error. A round trip builds status records, serializes them and compares what the reader returns;
 * a further test reads the seed files of the fuzz harness. The last test goes through
 * read_status_file, where a missing file, a missing home and a faulty file have to be told apart.
 */
#include "app/settings/status_reader.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/status_snapshot.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;

// The four keys a status must hold, with `members` after them and `devices` as the discovered list.
std::string status_with(const std::string& members, const std::string& devices = "[]") {
  // members is pasted in as it stands, so it has to be empty or begin with a comma. devices must
  // be a whole JSON array.
  return R"({"updated_at_unix_ms":1767225600000,"label":"Not connected","connected":false,"discovered_devices":)" +
         devices + members + "}";
}

// One discovered iPad with `members` after its three required keys.
std::string device_with(const std::string& members) {
  // Here too, members needs its leading comma; the object and the list are closed after it.
  return status_with("", R"([{"id":"wifi:a","name":"Ann","trusted":true)" + members + "}]");
}

using Check = std::function<void(const SettingsStatusSnapshot&)>;

// A row is either a success or a refusal: with check set the document has to read, and without it
// parsing has to fail with error somewhere in the message.
struct Case {
  std::string name;
  std::string document;
  Check check;       // when it reads
  std::string error; // else: a part of the message
};

// Returns the one discovered device by reference into the snapshot, so the result is valid as long
// as the snapshot is.
const SettingsDeviceSnapshot& only_device(const SettingsStatusSnapshot& s) {
  static const SettingsDeviceSnapshot none;
  if (s.discovered_devices.size() != 1) {
    ADD_FAILURE() << "expected one device";
    return none;
  }
  return s.discovered_devices.front();
}

// The state is captured by value, because the returned function is called long after this
// parameter is gone.
Check wired_state_is(std::optional<UsbAttachedState> state) {
  return [state](const SettingsStatusSnapshot& s) { EXPECT_EQ(only_device(s).wired_state, state); };
}

// Compares the whole notice, so the two transport names must match as well as the kind.
Check notice_is(TransportNoticeKind notice) {
  return [notice](const SettingsStatusSnapshot& s) { EXPECT_EQ(s.transport_notice, notice); };
}

// Rows stand in groups: required keys, old spellings, repeated and unknown keys, the frame of the
// document, number ranges, and then the nested types. Absence and null are different things: a
// missing state is an empty text while a null one is refused, but an optional field such as
// pairing_expires_at_unix_ms takes null as absent. The row that cuts the file at 40 characters
// ends inside the key "label".
std::vector<Case> cases() {
  using Kind = TransportNoticeKind::Kind;
  return {
      {"the four required keys alone", status_with(""),
       [](const SettingsStatusSnapshot& s) {
         EXPECT_EQ(s.updated_at_unix_ms, 1767225600000u);
         EXPECT_EQ(s.label, "Not connected");
         // Fields that the document leaves out take plain defaults: an empty text, 0, false or an
         // empty list.
         EXPECT_EQ(s.state, "");
         EXPECT_EQ(s.connection_revision, 0u);
         // One expectation for all the flags; it fails if any of them is set, without saying
         // which.
         EXPECT_FALSE(s.connected || s.usb_probing || s.pairing_confirmed_on_windows || s.wifi_available ||
                      s.wifi_access_denied || s.pencil_input_received);
         EXPECT_TRUE(s.discovered_devices.empty());
         EXPECT_TRUE(s.paired_devices.empty());
         // Optional fields have to be truly empty here, not filled with an empty value.
         EXPECT_FALSE(s.usb_attached || s.pending_device || s.device_name || s.transport || s.usb_error ||
                      s.connection_error || s.connection_error_transport || s.transport_notice || s.pairing_device ||
                      s.pairing_code || s.pairing_attempt_id || s.pairing_expires_at_unix_ms || s.wireless_device_id ||
                      s.forget_result || s.device_info || s.surface_size || s.update_state);
       },
       ""},
      {"without updated_at_unix_ms", R"({"label":"x","connected":false,"discovered_devices":[]})", nullptr,
       "missing field `updated_at_unix_ms`"},
      {"without label", R"({"updated_at_unix_ms":1,"connected":false,"discovered_devices":[]})", nullptr,
       "missing field `label`"},
      {"without connected", R"({"updated_at_unix_ms":1,"label":"x","discovered_devices":[]})", nullptr,
       "missing field `connected`"},
      {"without discovered_devices", R"({"updated_at_unix_ms":1,"label":"x","connected":false})", nullptr,
       "missing field `discovered_devices`"},
      {"a null state", status_with(R"(,"state":null)"), nullptr, "invalid type: null, expected a string"},
      {"a null pairing end", status_with(R"(,"pairing_expires_at_unix_ms":null)"),
       [](const SettingsStatusSnapshot& s) { EXPECT_FALSE(s.pairing_expires_at_unix_ms); }, ""},
      {"a pairing end", status_with(R"(,"pairing_expires_at_unix_ms":18446744073709551615)"),
       [](const SettingsStatusSnapshot& s) { EXPECT_EQ(s.pairing_expires_at_unix_ms, 18446744073709551615u); }, ""},

      {"the old spelling of usbAttached",
       status_with(R"(,"usb_attached":{"id":"usb-1","name":"iPad","state":{"disconnected":null}})"),
       [](const SettingsStatusSnapshot& s) {
         // The old key fills the same field, and the state given as an object with a null reads
         // like the bare name. Both keys in one document count as a duplicate, even if one of them
         // is null.
         EXPECT_EQ(s.usb_attached, (UsbAttachedSnapshot{"usb-1", "iPad", UsbAttachedState::disconnected}));
       },
       ""},
      {"the old spelling of pencil_input_received", status_with(R"(,"input_received":true)"),
       [](const SettingsStatusSnapshot& s) { EXPECT_TRUE(s.pencil_input_received); }, ""},
      {"both spellings of usbAttached",
       status_with(R"(,"usbAttached":null,"usb_attached":{"id":"u","name":"n","state":"connecting"})"), nullptr,
       "duplicate field `usbAttached`"},
      {"both spellings of pencil_input_received", status_with(R"(,"input_received":true,"pencil_input_received":true)"),
       nullptr, "duplicate field `pencil_input_received`"},
      {"a repeated key", status_with(R"(,"label":"again")"), nullptr, "duplicate field `label`"},
      {"a repeated key inside a device", device_with(R"(,"trusted":false)"), nullptr, "duplicate field `trusted`"},
      {"unknown keys with nested values",
       status_with(R"(,"future":{"a":[1,{"b":null}],"c":"\u00e9"},"label_v2":[[]])",
                   R"([{"id":"wifi:a","extra":{"x":[true,{"y":1.5e3}]},"name":"Ann","trusted":false}])"),
       [](const SettingsStatusSnapshot& s) {
         // Unknown keys are skipped with all that is nested in them, also when they stand between
         // known ones, and label_v2 is not confused with label.
         EXPECT_EQ(only_device(s), (SettingsDeviceSnapshot{"wifi:a", "Ann", false, {}, false, false, {}}));
       },
       ""},
      {"a top-level array", R"([1767225600000,"x",false,[]])", nullptr,
       "invalid type: sequence, expected struct SettingsStatusSnapshot"},

      {"a byte-order mark", "\xEF\xBB\xBF" + status_with(""), nullptr, "expected value"},
      {"an empty file", "", nullptr, "EOF while parsing a value"},
      {"only whitespace", " \t\r\n", nullptr, "EOF while parsing a value"},
      {"a file cut off", status_with("").substr(0, 40), nullptr, "EOF while parsing"},
      {"a second object", status_with("") + status_with(""), nullptr, "trailing characters"},
      {"one trailing line feed", status_with("") + "\n",
       [](const SettingsStatusSnapshot& s) { EXPECT_EQ(s.label, "Not connected"); }, ""},

      {"a negative stamp", R"({"updated_at_unix_ms":-1,"label":"x","connected":false,"discovered_devices":[]})",
       nullptr, "invalid value: integer `-1`, expected u64"},
      {"a fractional stamp", R"({"updated_at_unix_ms":1.5,"label":"x","connected":false,"discovered_devices":[]})",
       nullptr, "expected u64"},
      {"a stamp in exponent form",
       R"({"updated_at_unix_ms":1e3,"label":"x","connected":false,"discovered_devices":[]})", nullptr, "expected u64"},
      {"a revision beyond 64 bits", status_with(R"(,"connection_revision":18446744073709551616)"), nullptr,
       "expected u64"},

      {"rssi beyond 16 bits", device_with(R"(,"rssi":40000)"), nullptr, "invalid value: integer `40000`, expected i16"},
      {"a weak rssi", device_with(R"(,"rssi":-71,"busy":true,"wired":true)"),
       [](const SettingsStatusSnapshot& s) {
         // -71 fits the signed 16-bit field, while 40000 in the row above exceeds its maximum of
         // 32767 and is refused rather than wrapped.
         EXPECT_EQ(only_device(s).rssi, -71);
         EXPECT_TRUE(only_device(s).busy);
         EXPECT_TRUE(only_device(s).wired);
       },
       ""},
      {"no wiredState", device_with(""), wired_state_is(std::nullopt), ""},
      {"a null wiredState", device_with(R"(,"wiredState":null)"), wired_state_is(std::nullopt), ""},
      {"wiredState by name", device_with(R"(,"wiredState":"connecting")"), wired_state_is(UsbAttachedState::connecting),
       ""},
      {"wiredState as an object", device_with(R"(,"wiredState":{"connecting":null})"),
       wired_state_is(UsbAttachedState::connecting), ""},
      {"wiredState waitingForApp", device_with(R"(,"wiredState":"waitingForApp")"),
       wired_state_is(UsbAttachedState::waitingForApp), ""},
      {"an unknown wiredState", device_with(R"(,"wiredState":"sleeping")"), nullptr, "unknown variant `sleeping`"},
      {"a wiredState that is no name", device_with(R"(,"wiredState":5)"), nullptr,
       "invalid type: integer `5`, expected variant identifier"},
      {"a device that is no object", status_with("", "[5]"), nullptr,
       "invalid type: integer `5`, expected struct SettingsDeviceSnapshot"},
      {"a cable entry that is no object", status_with(R"(,"usbAttached":"usb-1")"), nullptr,
       "expected struct UsbAttachedSnapshot"},
      {"a cable entry without its state", status_with(R"(,"usbAttached":{"id":"u","name":"n"})"), nullptr,
       "missing field `state`"},

      {"SwitchedToUsb by name", status_with(R"(,"transport_notice":"SwitchedToUsb")"),
       notice_is({Kind::SwitchedToUsb, {}, {}}), ""},
      {"SwitchedToUsb as an object", status_with(R"(,"transport_notice":{"SwitchedToUsb":null})"),
       notice_is({Kind::SwitchedToUsb, {}, {}}), ""},
      {"ContinuedOverBluetooth", status_with(R"(,"transport_notice":"ContinuedOverBluetooth")"),
       notice_is({Kind::ContinuedOverBluetooth, {}, {}}), ""},
      {"Changed", status_with(R"(,"transport_notice":{"Changed":{"previous":"USB","current":"Wi-Fi","x":1}})"),
       notice_is({Kind::Changed, "USB", "Wi-Fi"}), ""},
      {"a bare Changed", status_with(R"(,"transport_notice":"Changed")"), nullptr,
       "invalid type: unit variant, expected struct variant TransportNoticeKind::Changed"},
      {"Changed without current", status_with(R"(,"transport_notice":{"Changed":{"previous":"USB"}})"), nullptr,
       "missing field `current`"},
      {"Changed that is no object", status_with(R"(,"transport_notice":{"Changed":true})"), nullptr,
       "expected struct variant TransportNoticeKind::Changed"},
      {"an unknown notice", status_with(R"(,"transport_notice":"SwitchedToCarrierPigeon")"), nullptr,
       "unknown variant `SwitchedToCarrierPigeon`"},

      {"a surface with a fraction", status_with(R"(,"surface_size":[1024,768.5])"),
       [](const SettingsStatusSnapshot& s) {
         // Stops this check before an empty optional is dereferenced.
         ASSERT_TRUE(s.surface_size);
         EXPECT_EQ(s.surface_size->width, 1024.0);
         EXPECT_EQ(s.surface_size->height, 768.5);
       },
       ""},
      {"a surface the receiver could not write in numbers", status_with(R"(,"surface_size":[null,0.5])"),
       [](const SettingsStatusSnapshot& s) {
         ASSERT_TRUE(s.surface_size);
         // A null side is read as NaN. NaN does not equal itself, so EXPECT_EQ could not confirm
         // it.
         EXPECT_TRUE(std::isnan(s.surface_size->width));
         EXPECT_EQ(s.surface_size->height, 0.5);
       },
       ""},
      {"a surface of one number", status_with(R"(,"surface_size":[1])"), nullptr, "invalid length 1"},
      {"a surface of three numbers", status_with(R"(,"surface_size":[1,2,3])"), nullptr, "trailing characters"},
      {"a surface of a text", status_with(R"(,"surface_size":[1,"2"])"), nullptr, "expected f64"},

      {"a forget result without its request", status_with(R"(,"forget_result":{"error":"x"})"), nullptr,
       "missing field `request`"},
      {"a forget result that is no object", status_with(R"(,"forget_result":true)"), nullptr,
       "expected struct ForgetResult"},
      {"a forget result without an error",
       status_with(R"(,"forget_result":{"request":{"requested_at_unix_ms":5,"performance_counter":-3}})"),
       [](const SettingsStatusSnapshot& s) {
         // The counter is signed and may be negative. A missing error leaves the optional empty.
         EXPECT_EQ(s.forget_result, (ForgetResult{records::RequestTime{5, -3}, std::nullopt}));
       },
       ""},
      {"a forget result that failed",
       status_with(R"(,"forget_result":{"request":[5],"error":"no paired iPad has the endpoint x"})"),
       [](const SettingsStatusSnapshot& s) {
         // The request may also be an array by position. [5] gives the time alone, and the counter
         // that is left out stays empty.
         EXPECT_EQ(s.forget_result,
                   (ForgetResult{records::RequestTime{5, std::nullopt}, "no paired iPad has the endpoint x"}));
       },
       ""},

      {"device information with a key it does not define",
       status_with(R"(,"device_info":{"modelIdentifier":"iPad16,5","storageGB":256,"colour":"blue"})"),
       [](const SettingsStatusSnapshot& s) {
         // The unknown colour is dropped, and the three members that the document does not mention
         // stay empty.
         EXPECT_EQ(s.device_info, (protocol::DeviceInfo{"iPad16,5", 256, {}, {}, {}}));
       },
       ""},
      {"device information without its model", status_with(R"(,"device_info":{"storageGB":256})"), nullptr,
       "missing field `modelIdentifier`"},
      {"device information with a repeated key",
       status_with(R"(,"device_info":{"modelIdentifier":"a","storageGB":1,"storageGB":2})"), nullptr,
       "duplicate field `storageGB`"},
      {"an update state", status_with(R"(,"update_state":{"Current":{"checked_at_unix_secs":9}})"),
       [](const SettingsStatusSnapshot& s) {
         EXPECT_EQ(s.update_state, (records::PublishedUpdateState{records::CurrentUpdateState{9}}));
       },
       ""},
      {"an update state of an unknown kind", status_with(R"(,"update_state":{"Later":{}})"), nullptr,
       "unknown variant `Later`"},
  };
}

TEST(StatusReader, ReadsByTheRulesOfEachField) {
  // Each row parses its own document, so the rows do not depend on each other.
  for (const auto& c : cases()) {
    // The checks live in shared functions, where a failure would point to the same line for many
    // rows; the trace adds the row's name.
    SCOPED_TRACE(c.name);
    auto read = parse_status_snapshot(c.document);
    if (c.check) {
      ASSERT_TRUE(read) << read.error().message;
      c.check(*read);
    } else {
      ASSERT_FALSE(read) << "read: " << c.document;
      // Looks for a part of the message, so text around it, such as a position, may vary.
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
    }
  }
}

// The receiver's writer and this reader meet in status.json: whatever the one writes, the other reads, to the same
// values.
TEST(StatusReader, ReadsEveryStatusTheReceiverWrites) {
  using records::StatusRecord;
  using records::TransportKind;
  // The quotes and the apostrophe in the name have to survive being escaped by the writer and
  // unescaped by the reader.
  auto entry = [](std::string id, bool trusted, std::optional<std::int16_t> rssi) {
    return records::DeviceEntry{std::move(id), "Ann's \"iPad\"", rssi, trusted, 7u, std::nullopt, false, false};
  };
  // Begins with one record that has nothing set, so the sparsest status is covered too.
  std::vector<StatusRecord> written(1);
  {
    // Fills nearly everything at once, so the fields are also read next to each other and not just
    // alone.
    StatusRecord full;
    full.connection_state = records::ConnectionState::connected("iPad16,5");
    full.connected = true;
    // The largest 64-bit value; read by way of a double it would not come back exactly.
    full.connection_revision = 18446744073709551615u;
    full.device_name = "Ann's \"iPad\"";
    full.transport = TransportKind::Usb;
    // A line feed may not stand raw inside a JSON string, so it must be escaped on the way out.
    full.connection_error = "lost\nover two lines";
    full.connection_error_transport = TransportKind::Wifi;
    full.transport_notice = records::TransportNoticeKind{records::TransportNoticeKind::Kind::Changed, "Wi-Fi", "USB"};
    // The same instant that is passed to build_status_snapshot below, so the notice is 0 ms old at
    // that time.
    full.transport_notice_at_unix_ms = 1'767'225'600'000;
    full.pairing_device = "Ann";
    full.pairing_code = "123456";
    full.pairing_attempt_id = "attempt-1";
    // 60,000 ms after the instant at which the snapshots are built.
    full.pairing_expires_at_unix_ms = 1'767'225'660'000;
    full.pairing_confirmed_on_windows = true;
    // One entry with a signal strength and one without, so both forms of the optional are written.
    full.discovered_devices = {entry("wifi:a", true, -50), entry("ble:b", false, std::nullopt)};
    full.paired_devices = {entry("wifi:a", true, std::nullopt)};
    full.wifi_available = true;
    full.wifi_access_denied = true;
    full.wireless_device_id = "wifi:a";
    full.forget_result = records::ForgetResult{records::RequestTime{5, -3}, "not paired"};
    full.device_info = protocol::DeviceInfo{"iPad16,5", 256, "18.1", 0.5f, true};
    full.surface_size = records::StatusSurfaceSize{1024, 768.5};
    full.pencil_input_received = true;
    full.usb_error = "usbmuxd is not running";
    full.update_state = records::PublishedUpdateState{
        records::AvailableUpdateState{9, records::UpdateInfo{"2.0.0", "https://download.example/x"}}};
    // Covers the disconnected cable; the loop below adds the other two states used here.
    records::set_usb_attachment(
        full, records::UsbAttachment{"usb-1", "usb:1", "iPad", true, records::WiredState::Disconnected});
    written.push_back(full);
  }
  // Records with hardly more than the cable set, including a pending device and a running probe.
  for (auto state : {records::WiredState::WaitingForApp, records::WiredState::Connecting}) {
    StatusRecord cabled;
    cabled.usb_probing = true;
    cabled.pending_device = "usb:1";
    records::set_usb_attachment(cabled, records::UsbAttachment{"usb-1", "usb:1", "iPad", false, state});
    written.push_back(cabled);
  }
  // The two kinds that carry no transport names, next to the Changed notice in the full record.
  for (auto kind : {records::TransportNoticeKind::Kind::SwitchedToUsb,
                    records::TransportNoticeKind::Kind::ContinuedOverBluetooth}) {
    StatusRecord noticed;
    noticed.transport_notice = records::TransportNoticeKind{kind, {}, {}};
    noticed.transport_notice_at_unix_ms = 1'767'225'600'000;
    // Neither a counter nor an error, the opposite of the forget result in the full record.
    noticed.forget_result = records::ForgetResult{records::RequestTime{6, std::nullopt}, std::nullopt};
    written.push_back(noticed);
  }
  {
    // JSON has no way to write infinity or NaN, so this record shows that a status with such
    // numbers can still be read.
    StatusRecord odd;
    odd.surface_size = records::StatusSurfaceSize{std::numeric_limits<double>::infinity(), 0.5};
    odd.device_info = protocol::DeviceInfo{"iPad", 0, std::nullopt, std::nanf(""), std::nullopt};
    written.push_back(odd);
  }

  for (const auto& record : written) {
    // The language goes into the building of the snapshot, so the texts made for each one have to
    // come back unchanged.
    for (const auto language : {records::UiLanguage::English, records::UiLanguage::Chinese}) {
      // The route of a real status: record, snapshot, JSON text, and then the reader. The
      // comparisons use the writer's snapshot and not the record.
      const auto snapshot = records::build_status_snapshot(record, 1'767'225'600'000, language);
      const std::string file = records::serialize_status_snapshot(snapshot);
      auto read = parse_status_snapshot(file);
      ASSERT_TRUE(read) << read.error().message << " in " << file;
      EXPECT_EQ(read->updated_at_unix_ms, snapshot.updated_at_unix_ms);
      EXPECT_EQ(read->label, snapshot.label);
      EXPECT_EQ(read->state, snapshot.state);
      EXPECT_EQ(read->connection_revision, snapshot.connection_revision);
      EXPECT_EQ(read->connected, snapshot.connected);
      EXPECT_EQ(read->usb_probing, snapshot.usb_probing);
      EXPECT_EQ(read->pending_device, snapshot.pending_device);
      // The reader keeps the transport as text and the writer as an enum, so presence is compared
      // first and then the name.
      EXPECT_EQ(read->transport.has_value(), snapshot.transport.has_value());
      if (snapshot.transport) {
        EXPECT_EQ(*read->transport, records::status_transport_name(*snapshot.transport));
      }
      if (snapshot.connection_error_transport) {
        EXPECT_EQ(read->connection_error_transport,
                  std::string(records::status_transport_name(*snapshot.connection_error_transport)));
      }
      EXPECT_EQ(read->connection_error, snapshot.connection_error);
      EXPECT_EQ(read->usb_error, snapshot.usb_error);
      EXPECT_EQ(read->pairing_attempt_id, snapshot.pairing_attempt_id);
      EXPECT_EQ(read->pairing_expires_at_unix_ms, snapshot.pairing_expires_at_unix_ms);
      EXPECT_EQ(read->pairing_confirmed_on_windows, snapshot.pairing_confirmed_on_windows);
      EXPECT_EQ(read->wifi_access_denied, snapshot.wifi_access_denied);
      EXPECT_EQ(read->pencil_input_received, snapshot.pencil_input_received);
      EXPECT_EQ(read->update_state, snapshot.update_state);
      EXPECT_EQ(read->usb_attached.has_value(), snapshot.usb_attached.has_value());
      if (snapshot.usb_attached) {
        // The two sides use separate enums compared by number, so both must list their states in
        // the same order. Adding a state in the middle of one of them breaks this.
        EXPECT_EQ(static_cast<int>(read->usb_attached->state), static_cast<int>(snapshot.usb_attached->state));
      }
      // Has to stop the test on a mismatch, because the loop indexes the read list up to the
      // length of the written one.
      ASSERT_EQ(read->discovered_devices.size(), snapshot.discovered_devices.size());
      for (std::size_t i = 0; i < snapshot.discovered_devices.size(); ++i) {
        const auto& ours = read->discovered_devices[i];
        const auto& theirs = snapshot.discovered_devices[i];
        EXPECT_EQ(ours.id, theirs.id);
        EXPECT_EQ(ours.name, theirs.name);
        EXPECT_EQ(ours.trusted, theirs.trusted);
        EXPECT_EQ(ours.rssi, theirs.rssi);
        EXPECT_EQ(ours.wired, theirs.wired);
        // Presence is settled first; the guard below then looks at the written side before both
        // are dereferenced.
        EXPECT_EQ(ours.wired_state.has_value(), theirs.wired_state.has_value());
        if (theirs.wired_state) {
          EXPECT_EQ(static_cast<int>(*ours.wired_state), static_cast<int>(*theirs.wired_state));
        }
      }
      // The count is enough here; the fields of a device row are compared in the discovered list
      // above.
      EXPECT_EQ(read->paired_devices.size(), snapshot.paired_devices.size());
      EXPECT_EQ(read->forget_result.has_value(), snapshot.forget_result.has_value());
      if (snapshot.forget_result) {
        EXPECT_EQ(read->forget_result->request, snapshot.forget_result->request);
        EXPECT_EQ(read->forget_result->error, snapshot.forget_result->error);
      }
      EXPECT_EQ(read->transport_notice.has_value(), snapshot.transport_notice.has_value());
      if (snapshot.transport_notice) {
        // Matched by number like the cable state, so the order of the kinds has to agree on both
        // sides.
        EXPECT_EQ(static_cast<int>(read->transport_notice->kind), static_cast<int>(snapshot.transport_notice->kind));
        EXPECT_EQ(read->transport_notice->previous, snapshot.transport_notice->previous);
        EXPECT_EQ(read->transport_notice->current, snapshot.transport_notice->current);
      }
      // Just presence for these two: the odd record holds a NaN and an infinity, which would not
      // compare equal after the round trip.
      EXPECT_EQ(read->device_info.has_value(), snapshot.device_info.has_value());
      EXPECT_EQ(read->surface_size.has_value(), snapshot.surface_size.has_value());
    }
  }
}

// The fuzz harness starts from files the receiver wrote; each of them reads.
TEST(StatusReader, ReadsTheSeedsOfItsFuzzHarness) {
  // Counted so that an empty folder, over which the loop would run zero times, does not pass.
  std::size_t seeds = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(TESSALINE_SOURCE_DIR) / "fuzz/corpus/settings_status")) {
    auto read = parse_status_snapshot(testing::read_bytes(entry.path()));
    // The error is touched on failure alone, since gtest evaluates the streamed message when the
    // expectation does not hold.
    EXPECT_TRUE(read) << entry.path() << ": " << read.error().message;
    ++seeds;
  }
  EXPECT_GE(seeds, 3u);
}

// Gives each test its own home, so status.json does not exist until the test writes it.
class StatusFileTest : public ::testing::Test {
protected:
  fs::path status_path() const { return session.home() / ".tessaline" / "status.json"; }
  testing::PrivateSession session;
};

TEST_F(StatusFileTest, NoFileAndNoHomeAreNoStatusButABadFileIsAnError) {
  // Two layers again: the outer result reports a failure to read, and the inner optional is empty
  // when there is no status.
  auto missing = read_status_file();
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(*missing);

  // A key that merely begins like a known one, so the file still reads.
  testing::write_bytes(status_path(), status_with(R"(,"connected_extra":1)"));
  auto present = read_status_file();
  ASSERT_TRUE(present) << present.error().message;
  ASSERT_TRUE(*present);
  EXPECT_EQ((*present)->label, "Not connected");

  {
    // Both variables are removed until the block ends. The status file from above still exists, so
    // the empty answer comes from not finding a home.
    testing::ScopedEnvironment no_profile("USERPROFILE", std::nullopt);
    testing::ScopedEnvironment no_home("HOME", std::nullopt);
    auto homeless = read_status_file();
    ASSERT_TRUE(homeless) << homeless.error().message;
    EXPECT_FALSE(*homeless);
  }

  // 20 characters end inside the first key, before its closing quote.
  testing::write_bytes(status_path(), status_with("").substr(0, 20));
  EXPECT_FALSE(read_status_file());

  fs::remove(status_path());
  // A folder under the file's name exists but cannot be read as a file. The old file has to be
  // removed first, as it would stand in the way of the folder.
  fs::create_directories(status_path());
  EXPECT_FALSE(read_status_file()) << "a status that cannot be read is an error, not a missing one";
}

} // namespace
} // namespace tessaline::settings
