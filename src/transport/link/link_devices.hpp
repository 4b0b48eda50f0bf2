#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transport/protocol/trust_records.hpp"

// The iPads a link knows of before a session: the one on the cable and the ones a radio hears.
namespace tessaline::link {

// The trust route (by its mode) and the stored peer a cabled iPad is known as.
struct CableTrust {
  std::uint8_t route_mode = 0;
  protocol::StoredPeer peer;
  bool operator==(const CableTrust&) const = default;
};

// The iPad on the cable.
struct CableAttachment {
  std::string attachment_id; // 64 lower-case hex digits, stable for one iPad on one receiver
  std::string label;         // "usb:" and the multiplexer device id
  std::string name;          // "iPad (USB-C)"
  std::optional<CableTrust> trusted;
  std::uint8_t state = 0; // 0 attached, 1 tunnel open
  bool operator==(const CableAttachment&) const = default;
};

// One device a radio's discovery hears.
struct NearbyDevice {
  std::string key; // its device key: "ble-id:..." or "ble:" and 12 hexadecimal digits
  std::string name;
  bool trusted = false; // the trust store knows a peer under its key
  std::optional<std::int16_t> rssi;
  bool operator==(const NearbyDevice&) const = default;
};

} // namespace tessaline::link
