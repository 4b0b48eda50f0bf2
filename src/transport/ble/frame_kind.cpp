#include "transport/ble/frame_kind.hpp"

#include <fmt/format.h>

namespace tessaline::ble {

TransportResult<FrameParts> frame_kind(std::span<const std::uint8_t> bytes) {
  if (bytes.empty())
    return transport::transport_error("empty Bluetooth characteristic value");
  const auto kind = protocol::control_kind_from_byte(bytes[0]);
  if (!kind)
    return transport::transport_error(fmt::format("unknown Bluetooth frame type {}", bytes[0]));
  return FrameParts{*kind, bytes.subspan(1)};
}

std::string_view frame_kind_name(std::span<const std::uint8_t> bytes) {
  auto parts = frame_kind(bytes);
  if (!parts)
    return "unknown frame";
  return protocol::control_kind_name(parts->kind);
}

} // namespace tessaline::ble
