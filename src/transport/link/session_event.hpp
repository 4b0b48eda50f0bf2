#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transport/link/connection_state.hpp"
#include "transport/link/link_devices.hpp"
#include "transport/link/pairing_window.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/trust_records.hpp"

// What a link reports to the coordinator, in the order it happened: every link's events in one vocabulary. What
// differs between links is data in the event or a field of the link's rules row.
namespace tessaline::link {

struct SessionEvent {
  struct State {
    ConnectionState state;
    bool operator==(const State&) const = default;
  };
  struct Input {
    protocol::PenEvent event;
    // The last record of its message: what the coordinator holds back of the message goes out then, so a pause
    // never hides the newest position. A link without messages of several records sends each as the last.
    bool ends_batch = true;
    bool operator==(const Input&) const = default;
  };
  struct DeviceInfo {
    protocol::DeviceInfo info;
    bool operator==(const DeviceInfo&) const = default;
  };
  struct Hello {
    std::uint16_t width = 0; // the iPad's surface in points
    std::uint16_t height = 0;
    bool operator==(const Hello&) const = default;
  };
  struct Pong {
    double round_trip_ms = 0;
    bool operator==(const Pong&) const = default;
  };
  struct PairingPrompt {
    std::string device_name;
    std::string code;
    std::string attempt_id; // 64 lowercase hex digits
    std::uint32_t window_seconds = static_cast<std::uint32_t>(link::pairing_window.count());
    bool operator==(const PairingPrompt&) const = default;
  };
  struct PairingConfirmed {
    std::string attempt_id; // 64 lowercase hex digits
    bool operator==(const PairingConfirmed&) const = default;
  };
  // The prompt is over without a pairing: cancelled, refused by the iPad, or the link ended.
  struct PairingCancelled {
    bool operator==(const PairingCancelled&) const = default;
  };
  // The session's iPad withdrew its trust in this PC: its peer is forgotten and the session ends.
  struct PeerRevoked {
    std::optional<std::string> endpoint; // the stored peer's endpoint, when it was stored with one
    protocol::PeerId peer_id{};
    bool lab = false; // the session's service type was the lab one
    bool operator==(const PeerRevoked&) const = default;
  };
  // What carried the link went away, and the session with it (over the cable: the cable, its tunnel or the
  // multiplexer service).
  struct LinkLost {
    bool operator==(const LinkLost&) const = default;
  };
  // An iPad is on the link, not yet connected.
  struct DeviceAttached {
    CableAttachment attachment;
    bool operator==(const DeviceAttached&) const = default;
  };
  // The iPad last reported as attached is no longer known to be there.
  struct DeviceDetached {
    bool operator==(const DeviceDetached&) const = default;
  };
  // Every device the link's discovery hears now, in its order.
  struct DeviceList {
    std::vector<NearbyDevice> devices;
    bool operator==(const DeviceList&) const = default;
  };
  // The session's iPad proved itself with its trust; its Connected follows.
  struct AuthenticatedPeer {
    protocol::PeerId peer_id{};
    bool operator==(const AuthenticatedPeer&) const = default;
  };
  // A trusted iPad's record was removed (the iPad revoked the trust, or the user forgot it); no session ends by it.
  struct TrustRemoved {
    std::optional<std::string> name; // the stored name, when the record had one
    protocol::PeerId peer_id{};
    bool operator==(const TrustRemoved&) const = default;
  };
  std::variant<State, Input, DeviceInfo, Hello, Pong, PairingPrompt, PairingConfirmed, PairingCancelled, PeerRevoked,
               LinkLost, DeviceAttached, DeviceDetached, DeviceList, AuthenticatedPeer, TrustRemoved>
      variant;
  bool operator==(const SessionEvent&) const = default;
};

} // namespace tessaline::link
