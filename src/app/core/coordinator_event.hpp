#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/records/transport_kind.hpp"
#include "transport/core/transport_event.hpp"

namespace tessaline::core {

// An event of the Wi-Fi manager. The manager reports its link's data in the shape the transports use.
struct WifiEvent {
  transport::TransportEvent event;
  bool operator==(const WifiEvent&) const = default;
};

// The item of the coordinator's event channel.
struct CoordinatorEvent {
  std::variant<transport::TransportEvent, WifiEvent> event;
  std::chrono::steady_clock::time_point received_at;           // when the forwarder took it from its transport
  std::optional<std::uint64_t> session;                        // none for USB; the Bluetooth session's generation
  records::TransportKind origin = records::TransportKind::Usb; // the transport it came over
};

} // namespace tessaline::core
