#include "transport/protocol/device_info.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "support/json_record.hpp"

namespace tessaline::protocol {

namespace {

constexpr std::string_view record_name = "struct DeviceInfo";
constexpr std::string_view array_name = "struct DeviceInfo with 5 elements";

// Any JSON number, narrowed to 32 bits as the iPad's own encoder widened it.
JsonRead<float> read_json_f32(JsonReader& reader) {
  auto number = read_json_number(reader, "f32");
  if (!number)
    return std::unexpected(number.error());
  switch (number->kind) {
  case JsonNumber::Kind::unsigned_integer:
    return static_cast<float>(number->unsigned_value);
  case JsonNumber::Kind::signed_integer:
    return static_cast<float>(number->signed_value);
  case JsonNumber::Kind::floating:
    break;
  }
  return static_cast<float>(number->floating_value);
}

// A level too large for 32 bits narrows to infinity, which no level is: it is kept as no level, as a missing or
// null one is.
JsonField<DeviceInfo> battery_level_field() {
  return {"batteryLevel", false,
          [read = optional_of(read_json_f32)](JsonReader& reader, DeviceInfo& info) -> JsonRead<void> {
            auto level = read(reader);
            if (!level)
              return std::unexpected(level.error());
            info.battery_level = *level && std::isfinite(**level) ? *level : std::nullopt;
            return {};
          }};
}

const JsonRecord<DeviceInfo>& device_info_shape() {
  static const JsonRecord<DeviceInfo> shape{
      record_name,
      array_name,
      UnknownFields::skip,
      {
          json_field("modelIdentifier", &DeviceInfo::model_identifier, read_json_string),
          json_field("storageGB", &DeviceInfo::storage_gb, read_json_i32),
          json_optional_field("osVersion", &DeviceInfo::os_version, read_json_string),
          battery_level_field(),
          json_optional_field("isCharging", &DeviceInfo::is_charging, read_json_bool),
      },
      // The array form: the two required values, then whichever optional ones the iPad sent.
      ShortArrays::default_optional_tail};
  return shape;
}

} // namespace

JsonRead<DeviceInfo> read_device_info(JsonReader& reader) { return read_record(reader, device_info_shape()); }

Result<DeviceInfo> decode_device_info(std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  return parse_json(text, read_device_info);
}

} // namespace tessaline::protocol
