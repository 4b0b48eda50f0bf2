#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "transport/link/connection_state.hpp"
#include "transport/link/pairing_window.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/trust_records.hpp"

// What a Wi-Fi session's tasks report to the coordinator, through the session's relay.
namespace tessaline::link {

// What a session task reports, in the order it happened.
struct SessionEvent {
  struct State {
    ConnectionState state;
    bool operator==(const State&) const = default;
  };
  struct Input {
    protocol::PenEvent event;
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
  struct PairingCancelled {
    bool operator==(const PairingCancelled&) const = default;
  };
  struct PeerRevoked {
    std::optional<std::string> endpoint; // the stored peer's endpoint, when it was stored with one
    protocol::PeerId peer_id{};
    bool lab = false; // the session's service type was the lab one
    bool operator==(const PeerRevoked&) const = default;
  };
  std::variant<State, Input, DeviceInfo, Hello, Pong, PairingPrompt, PairingConfirmed, PairingCancelled, PeerRevoked>
      variant;
  bool operator==(const SessionEvent&) const = default;
};

} // namespace tessaline::link
