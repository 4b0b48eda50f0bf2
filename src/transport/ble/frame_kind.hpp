#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "transport/ble/ble_errors.hpp"
#include "transport/protocol/control_kind.hpp"

namespace tessaline::ble {

// A characteristic value split into its control kind and the bytes after it.
struct FrameParts {
  protocol::ControlKind kind;
  std::span<const std::uint8_t> payload;
};

// "empty Bluetooth characteristic value" for no bytes; "unknown Bluetooth frame type N" for a first
// byte that is no kind.
TransportResult<FrameParts> frame_kind(std::span<const std::uint8_t> bytes);

// The kind's name for logs, or "unknown frame".
std::string_view frame_kind_name(std::span<const std::uint8_t> bytes);

} // namespace tessaline::ble
