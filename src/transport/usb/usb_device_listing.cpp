/*
 * Looks a cabled device's peer up in the trust store and lists a known peer under its own id and
 * name, and any other device under a placeholder.
 */
#include "transport/usb/usb_device_listing.hpp"

namespace tessaline::usb {

std::string trusted_peer_listing_id(protocol::WifiEnvironment environment, const protocol::StoredPeer& peer) {
  if (peer.endpoint)
    return *peer.endpoint;
  return protocol::wireless_device_id(environment, peer.peer_id);
}

Result<std::optional<protocol::StoredPeer>> usb_record_peer(protocol::TrustStore& store,
                                                            const protocol::UsbIdentity& record) {
  // A record without a peer id is a success that holds nothing, so callers check both the result
  // and the optional.
  if (!record.peer_id)
    return std::optional<protocol::StoredPeer>{};
  return store.peer(*record.peer_id);
}

TransportResult<UsbDeviceListing> describe_usb_device(protocol::TrustStore& store,
                                                      protocol::WifiEnvironment environment,
                                                      const AttachedUsbDevice& device, bool connected) {
  std::optional<protocol::StoredPeer> peer;
  if (device.peer_id) {
    auto found = store.peer(*device.peer_id);
    // Only a failed lookup is an error; one that finds no peer goes on to the untrusted entry,
    // such as id "usb:7" for device 7.
    if (!found)
      return std::unexpected(TransportError{TransportError::Trust{found.error().message}});
    peer = std::move(*found);
  }
  if (!peer)
    return UsbDeviceListing{"usb:" + std::to_string(device.device_id), std::string(unknown_usb_device_name), false,
                            connected};
  return UsbDeviceListing{trusted_peer_listing_id(environment, *peer), peer->name, true, connected};
}

} // namespace tessaline::usb
