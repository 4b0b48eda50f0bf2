#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/result.hpp"
#include "transport/protocol/trust_store.hpp"
#include "transport/protocol/wifi_environment.hpp"
#include "transport/usb/usb_transport_error.hpp"

namespace tessaline::usb {

inline constexpr std::string_view unknown_usb_device_name = "iPad";

// A cabled iPad as the multiplexer lists it, with the peer id behind it when the trust store knows one.
struct AttachedUsbDevice {
  std::uint32_t device_id = 0;
  std::optional<protocol::PeerId> peer_id;
};

struct UsbDeviceListing {
  std::string id; // "usb:7", the stored endpoint, or "wifi:…" / "wifi-lab:…"
  std::string name;
  bool trusted = false;
  bool connected = false; // the caller's flag, passed through
  bool operator==(const UsbDeviceListing&) const = default;
};

// The listing id of a trusted peer: its endpoint when it has one, otherwise its wireless device id.
std::string trusted_peer_listing_id(protocol::WifiEnvironment environment, const protocol::StoredPeer& peer);

// A USB device record names its trusted peer by id; the peer is the record of that id in the same store (none
// when the record names no peer or the store no longer holds it).
Result<std::optional<protocol::StoredPeer>> usb_record_peer(protocol::TrustStore& store,
                                                            const protocol::UsbIdentity& record);

TransportResult<UsbDeviceListing> describe_usb_device(protocol::TrustStore& store,
                                                      protocol::WifiEnvironment environment,
                                                      const AttachedUsbDevice& device, bool connected);

} // namespace tessaline::usb
