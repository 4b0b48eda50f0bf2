#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaline::protocol {

inline constexpr std::size_t peer_id_size = 16;
inline constexpr std::size_t trust_secret_size = 32;
inline constexpr std::size_t signing_seed_size = 32;
inline constexpr std::size_t peer_signing_key_size = 32;

using PeerId = std::array<std::uint8_t, peer_id_size>;
using LocalId = std::array<std::uint8_t, peer_id_size>;
using TrustSecret = std::array<std::uint8_t, trust_secret_size>;
using SigningSeed = std::array<std::uint8_t, signing_seed_size>;
using PeerSigningKey = std::array<std::uint8_t, peer_signing_key_size>;

// What the Bluetooth LE transport needs to wake an iPad; the store itself only sets `disconnected`.
struct Wake {
  std::uint32_t value = 0;
  bool compact = false;
  bool disconnected = false;

  bool operator==(const Wake&) const = default;
};

// One trusted iPad.
struct StoredPeer {
  PeerId peer_id{};
  std::string name;
  TrustSecret secret{};
  std::optional<std::string> endpoint;
  std::optional<PeerSigningKey> signing_key;
  Wake wake;

  bool operator==(const StoredPeer&) const = default;
};

// The cable attachment that currently holds a trusted iPad.
struct UsbHold {
  std::uint32_t attachment = 0;
  std::string serial;
  std::optional<PeerId> peer;

  bool operator==(const UsbHold&) const = default;
};

// What is known of one USB device.
struct UsbIdentity {
  std::string name;
  std::optional<PeerId> peer_id;

  bool operator==(const UsbIdentity&) const = default;
};

// The whole content of one store. std::map keeps `usb_devices` in byte order of its keys.
struct StoreData {
  LocalId local_id{};
  std::vector<StoredPeer> peers;
  std::optional<UsbHold> usb_hold;
  std::map<std::string, UsbIdentity> usb_devices;
  std::optional<SigningSeed> signing_seed;

  bool operator==(const StoreData&) const = default;
};

// Renderings for logs and test failures: type name and fields in declaration order, byte strings in hex, texts
// quoted, absent values as None. `secret` and `signing_seed` are never shown, only whether they are there.
std::string debug_string(const Wake& wake);
std::string debug_string(const StoredPeer& peer);
std::string debug_string(const UsbHold& hold);
std::string debug_string(const UsbIdentity& identity);
std::string debug_string(const StoreData& data);

inline void PrintTo(const Wake& value, std::ostream* out) { *out << debug_string(value); }
inline void PrintTo(const StoredPeer& value, std::ostream* out) { *out << debug_string(value); }
inline void PrintTo(const UsbHold& value, std::ostream* out) { *out << debug_string(value); }
inline void PrintTo(const UsbIdentity& value, std::ostream* out) { *out << debug_string(value); }
inline void PrintTo(const StoreData& value, std::ostream* out) { *out << debug_string(value); }

} // namespace tessaline::protocol
