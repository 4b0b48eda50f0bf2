/*
 * Renders the trust records as one-line debug texts, which the PrintTo overloads in the header
 * stream out. Each record becomes a DebugRecord with its fields added by hand, and the larger
 * records nest the texts of the smaller ones. A new member therefore stays invisible until it is
 * added here, and a secret one needs its own redaction.
 */
#include "transport/protocol/trust_records.hpp"

#include <fmt/format.h>

#include "support/debug_text.hpp"
#include "support/hex.hpp"
#include "support/quoted_text.hpp"

namespace tessaline::protocol {
namespace {

// Having the size as a template parameter lets one named instance, such as bytes<peer_id_size>, be
// handed to debug_optional as the renderer.
template <std::size_t N> std::string bytes(const std::array<std::uint8_t, N>& value) { return hex_encode(value); }

std::string quoted(const std::string& text) { return quoted_debug(text); }

} // namespace

std::string debug_string(const Wake& wake) {
  return DebugRecord("Wake")
      .field("value", fmt::format("{}", wake.value))
      .field("compact", fmt::format("{}", wake.compact))
      .field("disconnected", fmt::format("{}", wake.disconnected))
      .finish();
}

// The secret's bytes are never read here; a constant text stands in their place.
std::string debug_string(const StoredPeer& peer) {
  return DebugRecord("StoredPeer")
      .field("peer_id", bytes(peer.peer_id))
      .field("name", quoted(peer.name))
      .field("secret", "<redacted>")
      .field("endpoint", debug_optional(peer.endpoint, quoted))
      .field("signing_key", debug_optional(peer.signing_key, bytes<peer_signing_key_size>))
      .field("wake", debug_string(peer.wake))
      .finish();
}

std::string debug_string(const UsbHold& hold) {
  return DebugRecord("UsbHold")
      .field("attachment", fmt::format("{}", hold.attachment))
      .field("serial", quoted(hold.serial))
      .field("peer", debug_optional(hold.peer, bytes<peer_id_size>))
      .finish();
}

std::string debug_string(const UsbIdentity& identity) {
  return DebugRecord("UsbIdentity")
      .field("name", quoted(identity.name))
      .field("peer_id", debug_optional(identity.peer_id, bytes<peer_id_size>))
      .finish();
}

std::string debug_string(const StoreData& data) {
  std::string peers;
  // The separator goes before every entry but the first, so an empty list renders as [].
  for (const auto& peer : data.peers)
    peers += (peers.empty() ? "" : ", ") + debug_string(peer);
  std::string devices;
  for (const auto& [key, identity] : data.usb_devices)
    devices += (devices.empty() ? "" : ", ") + quoted(key) + ": " + debug_string(identity);
  // Only has_value() of the signing seed is passed on, so its bytes do not reach the renderer.
  return DebugRecord("StoreData")
      .field("local_id", bytes(data.local_id))
      .field("peers", "[" + peers + "]")
      .field("usb_hold", debug_optional(data.usb_hold, [](const UsbHold& h) { return debug_string(h); }))
      .field("usb_devices", "{" + devices + "}")
      .field("signing_seed", redacted_optional(data.signing_seed.has_value()))
      .finish();
}

} // namespace tessaline::protocol
