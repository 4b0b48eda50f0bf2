/*
 * Gives control messages their kind bytes, turns a received byte into a kind if it is in range,
 * and names a kind as text. The numbers travel between the devices, so renumbering an entry would
 * make the two ends disagree.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline::protocol {

// The one-byte kind of every control message on every transport. 0 and 16 and up are no kind.
enum class ControlKind : std::uint8_t {
  Hello = 1,
  Events = 2,
  DeviceInfo = 3,
  Ping = 4,
  Pong = 5,
  Revoke = 6,
  ActiveArea = 7,
  PairingRequest = 8,
  PairingResponse = 9,
  PairingConfirm = 10,
  PairingAck = 11,
  Secure = 12,
  EventAck = 13,
  Disconnect = 14,
  UsbTrust = 15,
};

// The cast alone would accept any byte, so the range test is what keeps unknown values out of the
// enum: 15 gives UsbTrust, 0 and 16 give nullopt. A kind added after 15 needs the upper bound
// raised too, or it is refused.
constexpr std::optional<ControlKind> control_kind_from_byte(std::uint8_t value) {
  if (value >= 1 && value <= 15)
    return static_cast<ControlKind>(value);
  return std::nullopt;
}

// The views point at string literals and stay valid for the whole program.
constexpr std::string_view control_kind_name(ControlKind kind) {
  switch (kind) {
  case ControlKind::Hello:
    return "Hello";
  case ControlKind::Events:
    return "Events";
  case ControlKind::DeviceInfo:
    return "DeviceInfo";
  case ControlKind::Ping:
    return "Ping";
  case ControlKind::Pong:
    return "Pong";
  case ControlKind::Revoke:
    return "Revoke";
  case ControlKind::ActiveArea:
    return "ActiveArea";
  case ControlKind::PairingRequest:
    return "PairingRequest";
  case ControlKind::PairingResponse:
    return "PairingResponse";
  case ControlKind::PairingConfirm:
    return "PairingConfirm";
  case ControlKind::PairingAck:
    return "PairingAck";
  case ControlKind::Secure:
    return "Secure";
  case ControlKind::EventAck:
    return "EventAck";
  case ControlKind::Disconnect:
    return "Disconnect";
  case ControlKind::UsbTrust:
    return "UsbTrust";
  }
  // Reached only by a value cast into the enum from outside its entries.
  return "";
}

} // namespace tessaline::protocol
