#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

// The companion app's service; an advertisement that lists it comes from the app.
inline constexpr platform::BluetoothUuid companion_service_uuid = {0x7F, 0x3A, 0x00, 0x01, 0x6C, 0x1B, 0x4C, 0x8D,
                                                                   0x9E, 0x2A, 0x11, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4};
inline constexpr std::uint8_t scan_response_type = 4;
inline constexpr std::uint8_t unspecified_address_type = 2;

// What one received advertisement says, stamped with the instant it came in.
struct AdvertisementSighting {
  std::string local_name; // possibly empty
  SteadyTime seen_at{};
  std::uint64_t address = 0; // 48 bits
  std::optional<std::int16_t> rssi;
  std::uint8_t address_type = unspecified_address_type; // public 0, random 1, unspecified 2
  bool advertises_service = false;
  bool operator==(const AdvertisementSighting&) const = default;
};

// Keeps what may come from the app: anything listing its service, and scan responses with a name (the name of an
// app that put only its service in the advertisement). Everything else is some other device: nothing.
std::optional<AdvertisementSighting> parse_advertisement(const platform::AdvertisementSighting& raw,
                                                         SteadyTime seen_at);

// Form A: "W" and 8 Base64 characters, 6 bytes: the iPad's 4-byte peer prefix and its model numbers.
struct CompactPeer {
  std::array<std::uint8_t, 4> peer_prefix{};
  std::uint8_t model_major = 0;
  std::uint8_t model_minor = 0;
  bool operator==(const CompactPeer&) const = default;
};

// Form B: 10 Base64 characters without their padding, 7 bytes: the first 2 bytes of the iPad's peer id, the
// 4-byte identity prefix of the receiver it wants to wake, and its 8-bit wake counter.
using CompactWake = std::array<std::uint8_t, 7>;

std::optional<CompactPeer> decode_compact_peer(std::string_view local_name);
// Only the canonical text of 7 bytes is a token; any other 10 characters are a plain name.
std::optional<CompactWake> decode_compact_wake(std::string_view local_name);

// The texts the app advertises, for whoever plays the app.
std::string encode_compact_peer(const CompactPeer& peer);
std::string encode_compact_wake(const CompactWake& wake);

// "iPad" and the model numbers as its marketing name ("iPad" for major 0 or an unknown model).
std::string compact_peer_display_name(const CompactPeer& peer);

// A plain advertised name as the user reads it: trimmed; blank or the app's own default name ("Tessaline iPad",
// any case) is "iPad"; a model identifier such as "iPad13,4" is its marketing name.
std::string normalize_display_name(std::string_view name);

} // namespace tessaline::ble
