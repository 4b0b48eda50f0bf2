#include "transport/protocol/device_info.hpp"

#include <limits>
#include <string_view>

#include "support/json_record.hpp"

namespace tessaline::protocol {

namespace {

constexpr std::string_view record_name = "struct DeviceInfo";
constexpr std::string_view array_name = "struct DeviceInfo with 5 elements";
constexpr std::size_t required_elements = 2;

// One JSON number, or the reader's invalid-type error naming `expected`.
JsonRead<JsonNumber> read_number(JsonReader& reader, std::string_view expected) {
  const auto next = reader.peek_whitespace();
  if (!next)
    return std::unexpected(reader.peek_error("EOF while parsing a value"));
  if (*next == '-') {
    reader.eat();
    return reader.parse_number(false);
  }
  if (*next >= '0' && *next <= '9')
    return reader.parse_number(true);
  return std::unexpected(reader.peek_invalid_type(expected));
}

JsonRead<std::int32_t> read_json_i32(JsonReader& reader) {
  auto number = read_number(reader, "i32");
  if (!number)
    return std::unexpected(number.error());
  auto value = signed_from_number(*number, "i32");
  if (!value)
    return std::unexpected(reader.fix(value.error()));
  if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(reader.fix(invalid_value(number->describe(), "i32")));
  return static_cast<std::int32_t>(*value);
}

// Any JSON number, narrowed to 32 bits as the iPad's own encoder widened it.
JsonRead<float> read_json_f32(JsonReader& reader) {
  auto number = read_number(reader, "f32");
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

const JsonRecord<DeviceInfo>& device_info_shape() {
  static const JsonRecord<DeviceInfo> shape{
      record_name,
      array_name,
      UnknownFields::skip,
      {
          json_field("modelIdentifier", &DeviceInfo::model_identifier, read_json_string),
          json_field("storageGB", &DeviceInfo::storage_gb, read_json_i32),
          json_optional_field("osVersion", &DeviceInfo::os_version, read_json_string),
          json_optional_field("batteryLevel", &DeviceInfo::battery_level, read_json_f32),
          json_optional_field("isCharging", &DeviceInfo::is_charging, read_json_bool),
      }};
  return shape;
}

// The array form: the two required values, then whichever optional ones the iPad sent.
JsonRead<DeviceInfo> read_device_info_array(JsonReader& reader) {
  const auto& shape = device_info_shape();
  return reader.read_array<DeviceInfo>(record_name, [&shape](JsonReader& inner) -> JsonRead<DeviceInfo> {
    DeviceInfo info;
    bool first = true;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      auto more = inner.next_element(first);
      if (!more)
        return std::unexpected(more.error());
      if (!*more) {
        if (i < required_elements)
          return std::unexpected(invalid_length(i, array_name));
        break;
      }
      if (auto read = shape.fields[i].read(inner, info); !read)
        return std::unexpected(read.error());
    }
    return info;
  });
}

JsonRead<DeviceInfo> read_device_info(JsonReader& reader) {
  const auto next = reader.peek_whitespace();
  if (next && *next == '[')
    return read_device_info_array(reader);
  return read_record(reader, device_info_shape());
}

} // namespace

Result<DeviceInfo> decode_device_info(std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  return parse_json(text, read_device_info);
}

} // namespace tessaline::protocol
