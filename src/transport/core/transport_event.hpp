#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transport/link/error_kind.hpp"
#include "transport/link/link_devices.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/trust_records.hpp"

namespace tessaline::transport {

// A link's state for the status, by the numbers the links have always reported. Idle is a link that is not looking
// for an iPad (a Bluetooth worker left to manual choice, or one that has ended). Connected travels as its own event
// (TransportEvent::Connected), never as a State. Pairing carries the iPad's name while the user compares codes.
enum class LinkState : std::uint8_t { Idle = 0, Ready = 1, Connecting = 3, Pairing = 4, Connected = 5, Problem = 6 };

// What a transport's background work reports to the coordinator. The link-data variants come
// first, in tag order; the pairing, trust and disconnect variants of the transports follow them.
struct TransportEvent {
  struct Connected {
    std::string name; // the iPad's display name, "iPad (USB)" over the cable
    bool operator==(const Connected&) const = default;
  };
  struct Pen {
    protocol::PenEvent event;
    // The last record of its Events message: what the coordinator holds back of the message goes out then, so a
    // pause never hides the newest position. A link without messages of several records sends each as the last.
    bool ends_batch = true;
    bool operator==(const Pen&) const = default;
  };
  struct Device {
    protocol::DeviceInfo info;
    bool operator==(const Device&) const = default;
  };
  struct Surface {
    std::uint16_t width; // from the iPad's Hello
    std::uint16_t height;
    bool operator==(const Surface&) const = default;
  };
  struct Latency {
    double round_trip_millis;
    bool operator==(const Latency&) const = default;
  };

  // The link's state for the status; with Problem the text is the error's display text and the kind the error's.
  struct State {
    LinkState state = LinkState::Ready;
    std::string text;
    link::ErrorKind error_kind = link::ErrorKind::retryable;
    bool operator==(const State&) const = default;
  };
  // A new pairing waits for the user: the code both devices show, and the attempt a confirmation must name.
  struct PairingPrompt {
    std::string name; // the iPad's name
    std::string code; // six digits
    std::string attempt_id;
    std::uint32_t seconds_to_confirm = 0;
    bool operator==(const PairingPrompt&) const = default;
  };
  // The user confirmed this attempt; the iPad has still to acknowledge it.
  struct PairingConfirmed {
    std::string attempt_id;
    bool operator==(const PairingConfirmed&) const = default;
  };
  // The prompt is over without a pairing: cancelled, refused by the iPad, or the link ended.
  struct PairingEnded {
    bool operator==(const PairingEnded&) const = default;
  };
  // What carried the link went away, and the session with it: over the cable, the cable, its tunnel or the
  // multiplexer service.
  struct LinkLost {
    bool operator==(const LinkLost&) const = default;
  };
  using UsbTrustedRecord = link::CableTrust;
  using UsbAttachment = link::CableAttachment;
  // An iPad is on the link but not yet connected: the iPad on the cable.
  struct DeviceAttached {
    UsbAttachment attachment;
    bool operator==(const DeviceAttached&) const = default;
  };
  // The iPad last reported as attached is no longer known to be on the cable: the cable was pulled, or the
  // multiplexer service that vouched for it went away. A later listing that holds it again attaches it anew.
  struct DeviceDetached {
    bool operator==(const DeviceDetached&) const = default;
  };
  using BluetoothDevice = link::NearbyDevice;
  // Every device Bluetooth discovery hears now, in its order; empty once the worker ends.
  struct DeviceList {
    std::vector<BluetoothDevice> devices;
    bool operator==(const DeviceList&) const = default;
  };

  // A Bluetooth iPad proved itself with its trust and the session's event stream is open.
  struct AuthenticatedPeer {
    protocol::PeerId peer_id{};
    bool operator==(const AuthenticatedPeer&) const = default;
  };
  // A trusted iPad's record was removed: the iPad revoked the trust or the user forgot it.
  struct TrustRevoked {
    std::optional<std::string> name; // the stored name, when the record had one
    protocol::PeerId peer_id{};
    bool operator==(const TrustRevoked&) const = default;
  };

  std::variant<Connected, Pen, Device, Surface, Latency, State, PairingPrompt, PairingConfirmed, PairingEnded, LinkLost,
               DeviceAttached, DeviceDetached, DeviceList, AuthenticatedPeer, TrustRevoked>
      variant;

  bool operator==(const TransportEvent&) const = default;
};

} // namespace tessaline::transport
