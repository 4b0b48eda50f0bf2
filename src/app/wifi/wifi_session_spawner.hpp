#pragma once

#include <asio/any_io_executor.hpp>

#include "app/core/coordinator_event.hpp"
#include "app/core/wifi_session_messages.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "wireless/wifi_session_start.hpp"

namespace tessaline::wifi {

// What starts a session for the Wi-Fi manager: each call makes the session's event channel (64 events) and spawns
// the session task and its relay on `executor` (the input runtime), and returns at once; neither is awaited. The
// relay hands the events to `coordinator`. The clock and the random source must outlive every session.
wireless::WifiSessionSpawner make_wifi_session_spawner(asio::any_io_executor executor,
                                                       channels::Sender<core::CoordinatorEvent> coordinator,
                                                       const Clock& clock = system_clock(),
                                                       crypto::RandomSource& random = crypto::system_random());

} // namespace tessaline::wifi
