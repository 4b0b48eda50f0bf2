#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/records/transport_kind.hpp"
#include "transport/link/session_event.hpp"

namespace tessaline::core {

using SessionEvent = link::SessionEvent;

// The item of the coordinator's event channel: one link's event in the vocabulary every link shares.
struct CoordinatorEvent {
  SessionEvent event;
  std::chrono::steady_clock::time_point received_at; // when it was taken from its link's channel
  std::optional<std::uint64_t> session;              // none for USB; the Bluetooth or Wi-Fi session's generation
  records::TransportKind origin = records::TransportKind::Usb; // the link it came over
};

} // namespace tessaline::core
