#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/core/wifi_session_messages.hpp"
#include "app/records/transport_kind.hpp"
#include "transport/core/transport_event.hpp"

namespace tessaline::core {

// An event of a Wi-Fi session as its relay hands it over; the item's session field carries the session's generation.
struct WifiEvent {
  SessionEvent event;
  bool operator==(const WifiEvent&) const = default;
};

// The item of the coordinator's event channel.
struct CoordinatorEvent {
  std::variant<transport::TransportEvent, WifiEvent> event;
  std::chrono::steady_clock::time_point received_at; // when it was taken from its transport's channel
  std::optional<std::uint64_t> session;              // none for USB; the Bluetooth or Wi-Fi session's generation
  records::TransportKind origin = records::TransportKind::Usb; // the transport it came over
};

} // namespace tessaline::core
