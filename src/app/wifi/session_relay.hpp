#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

#include "app/core/coordinator_event.hpp"
#include "app/core/wifi_session_messages.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"

// Moves a Wi-Fi session's events into the coordinator's channel, each stamped with the session's generation so
// that the coordinator can tell the current session's events from those of a session already replaced.
namespace tessaline::wifi {

// The coordinator's item for one relayed event: the Wi-Fi kind, the generation and the instant it was taken.
core::CoordinatorEvent coordinator_event_of(core::RelayedWifiEvent relayed);

// Relays until the session's channel is closed and empty, or the coordinator's channel is closed (the event in
// hand is then lost). Events keep the order the session sent them in.
asio::awaitable<void> relay_session_events(std::uint64_t generation, channels::Receiver<core::SessionEvent> session,
                                           channels::Sender<core::CoordinatorEvent> coordinator,
                                           const Clock& clock = system_clock());

} // namespace tessaline::wifi
