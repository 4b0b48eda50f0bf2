/*
 * Reads the receiver's status file and turns its JSON into a SettingsStatusSnapshot.
 * read_status_file fetches the bytes, parse_status_snapshot runs read_status_object over them, and
 * the record tables name a reader for each member, nested records included. Each reader returns a
 * value or an error, and errors are passed up, so the first failure ends the parse. An absent file
 * is an empty result, while one that cannot be read or parsed is an error.
 */
#include "app/settings/status_reader.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/records/status_snapshot.hpp"
#include "platform/file_replace.hpp"
#include "support/json_record.hpp"

namespace tessaline::settings {
namespace {

// The position of a name is the number cast to UsbAttachedState, so this order has to match the
// enumeration's.
constexpr std::array<std::string_view, 3> usb_attached_state_names{"waitingForApp", "connecting", "disconnected"};
// Positions are cast to TransportNoticeKind::Kind, and read_transport_notice also counts on
// "Changed" being at index 2.
constexpr std::array<std::string_view, 3> transport_notice_names{"SwitchedToUsb", "ContinuedOverBluetooth", "Changed"};
constexpr std::string_view changed_record_name = "struct variant TransportNoticeKind::Changed";

// An enumeration value is a string or a one-member object; anything else is no variant at all.
JsonRead<void> check_variant_form(JsonReader& reader) {
  // At the end of the input there is no next character and the check passes; the read that follows
  // meets the end itself.
  const auto next = reader.peek_whitespace();
  if (next && *next != '"' && *next != '{')
    return std::unexpected(reader.peek_invalid_type("variant identifier"));
  return {};
}

JsonRead<UsbAttachedState> read_usb_attached_state(JsonReader& reader) {
  if (auto form = check_variant_form(reader); !form)
    return std::unexpected(form.error());
  auto index = reader.read_variant(usb_attached_state_names);
  if (!index)
    return std::unexpected(index.error());
  return static_cast<UsbAttachedState>(*index);
}

// The receiver writes a dimension that is not a finite number as null; it stands for no usable dimension.
JsonRead<double> read_surface_dimension(JsonReader& reader) {
  auto null = reader.read_option_null();
  if (!null)
    return std::unexpected(null.error());
  if (*null)
    return std::numeric_limits<double>::quiet_NaN();
  auto number = read_json_number(reader, "f64");
  if (!number)
    return std::unexpected(number.error());
  // The number arrives in one of three forms, and each ends as a double: 834 and 834.0 give the
  // same dimension.
  switch (number->kind) {
  case JsonNumber::Kind::unsigned_integer:
    return static_cast<double>(number->unsigned_value);
  case JsonNumber::Kind::signed_integer:
    return static_cast<double>(number->signed_value);
  case JsonNumber::Kind::floating:
    break;
  }
  return number->floating_value;
}

// Exactly two numbers.
JsonRead<SurfaceSize> read_surface_size(JsonReader& reader) {
  constexpr std::string_view expected = "a tuple of size 2";
  return reader.read_array<SurfaceSize>(expected, [&](JsonReader& inner) -> JsonRead<SurfaceSize> {
    SurfaceSize size;
    bool first = true;
    // The order of the pointers is the order in the file: width first, then height.
    for (double* dimension : {&size.width, &size.height}) {
      auto more = inner.next_element(first);
      if (!more)
        return std::unexpected(more.error());
      // The reported length is the count of elements already read: 0 for an empty array, 1 for one
      // that ends after the width.
      if (!*more)
        return std::unexpected(invalid_length(dimension == &size.width ? 0 : 1, expected));
      auto value = read_surface_dimension(inner);
      if (!value)
        return std::unexpected(value.error());
      *dimension = *value;
    }
    // A third element is an error, unlike an unknown member of a record, which is skipped.
    auto more = inner.next_element(first);
    if (!more)
      return std::unexpected(more.error());
    if (*more)
      return std::unexpected(inner.peek_error("trailing characters"));
    return size;
  });
}

// Covers only the body of "Changed". The table does not fill `kind`, so whoever reads with it has
// to set that afterwards. Like the other tables here it is a function-local static, built on the
// first call and then shared by reference.
const JsonRecord<TransportNoticeKind>& changed_record() {
  static const JsonRecord<TransportNoticeKind> record{
      changed_record_name,
      "struct variant TransportNoticeKind::Changed with 2 elements",
      UnknownFields::skip,
      {json_field("previous", &TransportNoticeKind::previous, read_json_string),
       json_field("current", &TransportNoticeKind::current, read_json_string)}};
  return record;
}

// "SwitchedToUsb", {"SwitchedToUsb":null}, the same for ContinuedOverBluetooth, and {"Changed":{…}} only.
JsonRead<TransportNoticeKind> read_transport_notice(JsonReader& reader) {
  if (auto form = check_variant_form(reader); !form)
    return std::unexpected(form.error());
  using Kind = TransportNoticeKind::Kind;
  constexpr std::size_t changed = 2;
  // The first callback handles the bare string, the second the object form, whose value it still
  // has to read from `inner`.
  return reader.read_tagged<TransportNoticeKind>(
      transport_notice_names,
      [](std::size_t index) -> JsonRead<TransportNoticeKind> {
        // A bare "Changed" carries no previous and current transport, so it is refused instead of
        // yielding a notice with two empty names.
        if (index == changed)
          return std::unexpected(invalid_type("unit variant", changed_record_name));
        return TransportNoticeKind{static_cast<Kind>(index), {}, {}};
      },
      [](std::size_t index, JsonReader& inner) -> JsonRead<TransportNoticeKind> {
        if (index == changed) {
          auto notice = read_record(inner, changed_record());
          if (!notice)
            return std::unexpected(notice.error());
          // read_record filled only the two names; without this line the notice would keep the
          // kind it was constructed with.
          notice->kind = Kind::Changed;
          return notice;
        }
        // The other two kinds carry no data, but their null still has to be consumed before the
        // reader can go on.
        if (auto unit = inner.read_unit(); !unit)
          return std::unexpected(unit.error());
        return TransportNoticeKind{static_cast<Kind>(index), {}, {}};
      });
}

// All three members use the plain json_field, so an attached device without a state is not
// accepted.
const JsonRecord<UsbAttachedSnapshot>& usb_attached_record() {
  static const JsonRecord<UsbAttachedSnapshot> record{
      "struct UsbAttachedSnapshot",
      "struct UsbAttachedSnapshot with 3 elements",
      UnknownFields::skip,
      {json_field("id", &UsbAttachedSnapshot::id, read_json_string),
       json_field("name", &UsbAttachedSnapshot::name, read_json_string),
       json_field("state", &UsbAttachedSnapshot::state, read_usb_attached_state)}};
  return record;
}

const JsonRecord<SettingsDeviceSnapshot>& device_record() {
  using D = SettingsDeviceSnapshot;
  // The count in the second text matches the seven entries below and has to be changed along with
  // them. Signal strength and cable state may be absent and then stay empty, while `busy` and
  // `wired` fall back to a default.
  static const JsonRecord<D> record{
      "struct SettingsDeviceSnapshot",
      "struct SettingsDeviceSnapshot with 7 elements",
      UnknownFields::skip,
      {json_field("id", &D::id, read_json_string), json_field("name", &D::name, read_json_string),
       json_field("trusted", &D::trusted, read_json_bool), json_optional_field("rssi", &D::rssi, read_json_i16),
       json_defaulted_field("busy", &D::busy, read_json_bool), json_defaulted_field("wired", &D::wired, read_json_bool),
       json_optional_field("wiredState", &D::wired_state, read_usb_attached_state)}};
  return record;
}

const JsonRecord<ForgetResult>& forget_result_record() {
  // The request time has its own reader in records, so its accepted form is decided there and not
  // in this table.
  static const JsonRecord<ForgetResult> record{
      "struct ForgetResult",
      "struct ForgetResult with 2 elements",
      UnknownFields::skip,
      {json_field("request", &ForgetResult::request, records::read_request_time),
       json_optional_field("error", &ForgetResult::error, read_json_string)}};
  return record;
}

// Takes the field by value and returns the changed copy, so it can wrap an entry right inside a
// table's initializer. It is a template because the field helpers need not share one return type.
template <typename F> F with_alias(F field, std::string_view alias) {
  field.alias = alias;
  return field;
}

const JsonRecord<SettingsStatusSnapshot>& status_record() {
  using S = SettingsStatusSnapshot;
  // One list reader serves both the discovered and the paired devices, so the two lists accept the
  // same device form.
  const auto devices = list_of(record_kind(device_record()));
  // Only updated_at_unix_ms, label, connected and discovered_devices are plain fields; a file with
  // just these four is accepted, and the rest stay empty or take defaults. Two entries also answer
  // to a second name, "usb_attached" and "input_received". The 29 in the text is the number of
  // entries and has to follow any change to the list.
  static const JsonRecord<S> record{
      "struct SettingsStatusSnapshot",
      "struct SettingsStatusSnapshot with 29 elements",
      UnknownFields::skip,
      {
          with_alias(json_optional_field("usbAttached", &S::usb_attached, record_kind(usb_attached_record())),
                     "usb_attached"),
          json_optional_field("pending_device", &S::pending_device, read_json_string),
          json_defaulted_field("usb_probing", &S::usb_probing, read_json_bool),
          json_field("updated_at_unix_ms", &S::updated_at_unix_ms, read_json_u64),
          json_field("label", &S::label, read_json_string),
          json_defaulted_field("state", &S::state, read_json_string),
          json_defaulted_field("connection_revision", &S::connection_revision, read_json_u64),
          json_field("connected", &S::connected, read_json_bool),
          json_optional_field("device_name", &S::device_name, read_json_string),
          json_optional_field("transport", &S::transport, read_json_string),
          json_optional_field("usb_error", &S::usb_error, read_json_string),
          json_optional_field("connection_error", &S::connection_error, read_json_string),
          json_optional_field("connection_error_transport", &S::connection_error_transport, read_json_string),
          json_optional_field("transport_notice", &S::transport_notice, read_transport_notice),
          json_optional_field("pairing_device", &S::pairing_device, read_json_string),
          json_optional_field("pairing_code", &S::pairing_code, read_json_string),
          json_optional_field("pairing_attempt_id", &S::pairing_attempt_id, read_json_string),
          json_optional_field("pairing_expires_at_unix_ms", &S::pairing_expires_at_unix_ms, read_json_u64),
          json_defaulted_field("pairing_confirmed_on_windows", &S::pairing_confirmed_on_windows, read_json_bool),
          json_field("discovered_devices", &S::discovered_devices, devices),
          json_defaulted_field("wifi_available", &S::wifi_available, read_json_bool),
          json_defaulted_field("wifi_access_denied", &S::wifi_access_denied, read_json_bool),
          json_optional_field("wireless_device_id", &S::wireless_device_id, read_json_string),
          json_defaulted_field("paired_devices", &S::paired_devices, devices),
          json_optional_field("forget_result", &S::forget_result, record_kind(forget_result_record())),
          json_optional_field("device_info", &S::device_info, protocol::read_device_info),
          json_optional_field("surface_size", &S::surface_size, read_surface_size),
          with_alias(json_defaulted_field("pencil_input_received", &S::pencil_input_received, read_json_bool),
                     "input_received"),
          json_optional_field("update_state", &S::update_state, records::read_published_update_state),
      }};
  return record;
}

// The file is one object; the array form a record reader would take is no status.
JsonRead<SettingsStatusSnapshot> read_status_object(JsonReader& reader) {
  // As with the variants, only a character that is present can be refused here; empty input goes
  // on to read_record.
  if (const auto next = reader.peek_whitespace(); next && *next != '{')
    return std::unexpected(reader.peek_invalid_type("struct SettingsStatusSnapshot"));
  return read_record(reader, status_record());
}

} // namespace

// Needs only the bytes and touches no file, so the format can be exercised without a receiver or a
// status path.
Result<SettingsStatusSnapshot> parse_status_snapshot(std::string_view bytes) {
  return parse_json(bytes, read_status_object);
}

// Callers have three outcomes to tell apart: an error, success without a snapshot, and success
// with one. Age is not judged here; status_snapshot_is_fresh does that.
Result<std::optional<SettingsStatusSnapshot>> read_status_file() {
  // Without a path there is no place to look, which counts as having no status and not as a
  // failure.
  const auto path = records::status_file_path();
  if (!path)
    return std::nullopt;
  auto bytes = platform::read_whole_file(*path);
  if (!bytes) {
    // Only a file that does not exist is treated as no status. Any other failure is reported with
    // the path, so a file that exists but cannot be read is not mistaken for an absent one.
    if (bytes.error().kind == platform::FileFailureKind::not_found)
      return std::nullopt;
    return fail("could not read {}: {}", path->string(), bytes.error().message);
  }
  auto snapshot = parse_status_snapshot(*bytes);
  // A malformed file is passed on as an error and not folded into the empty result.
  if (!snapshot)
    return std::unexpected(snapshot.error());
  return std::optional<SettingsStatusSnapshot>(std::move(*snapshot));
}

} // namespace tessaline::settings
