#pragma once

#include <chrono>
#include <cstdint>

#include "app/core/coordinator_event.hpp"
#include "app/records/connection_state.hpp"

// A Wi-Fi session's events as the coordinator takes them from the relay.
namespace tessaline::core {

// A session event as the relay hands it to the coordinator: stamped with the session's generation and the instant
// the relay took it.
struct RelayedWifiEvent {
  std::uint64_t generation = 0;
  SessionEvent event;
  std::chrono::steady_clock::time_point taken_at;
  bool operator==(const RelayedWifiEvent&) const = default;
};

} // namespace tessaline::core
