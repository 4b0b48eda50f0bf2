#include "transport/protocol/trust_records.hpp"

#include <fmt/format.h>

#include "support/hex.hpp"

namespace tessaline::protocol {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

template <std::size_t N> std::string bytes(const std::array<std::uint8_t, N>& value) { return hex_encode(value); }

template <typename T, typename Render> std::string optional(const std::optional<T>& value, Render render) {
  return value ? fmt::format("Some({})", render(*value)) : std::string("None");
}

std::string redacted_optional(bool present) { return present ? "Some(<redacted>)" : "None"; }

} // namespace

std::string debug_string(const Wake& wake) {
  return fmt::format("Wake {{ value: {}, compact: {}, disconnected: {} }}", wake.value, wake.compact,
                     wake.disconnected);
}

std::string debug_string(const StoredPeer& peer) {
  return fmt::format("StoredPeer {{ peer_id: {}, name: {}, secret: <redacted>, endpoint: {}, signing_key: {}, "
                     "wake: {} }}",
                     bytes(peer.peer_id), quoted(peer.name), optional(peer.endpoint, quoted),
                     optional(peer.signing_key, bytes<peer_signing_key_size>), debug_string(peer.wake));
}

std::string debug_string(const UsbHold& hold) {
  return fmt::format("UsbHold {{ attachment: {}, serial: {}, peer: {} }}", hold.attachment, quoted(hold.serial),
                     optional(hold.peer, bytes<peer_id_size>));
}

std::string debug_string(const UsbIdentity& identity) {
  return fmt::format("UsbIdentity {{ name: {}, peer_id: {} }}", quoted(identity.name),
                     optional(identity.peer_id, bytes<peer_id_size>));
}

std::string debug_string(const StoreData& data) {
  std::string peers;
  for (const auto& peer : data.peers)
    peers += (peers.empty() ? "" : ", ") + debug_string(peer);
  std::string devices;
  for (const auto& [key, identity] : data.usb_devices)
    devices += (devices.empty() ? "" : ", ") + quoted(key) + ": " + debug_string(identity);
  return fmt::format("StoreData {{ local_id: {}, peers: [{}], usb_hold: {}, usb_devices: {{{}}}, signing_seed: {} }}",
                     bytes(data.local_id), peers, optional(data.usb_hold, [](const UsbHold& h) { return debug_string(h); }),
                     devices, redacted_optional(data.signing_seed.has_value()));
}

} // namespace tessaline::protocol
