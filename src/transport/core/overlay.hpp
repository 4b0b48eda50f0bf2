#pragma once

#include <asio/awaitable.hpp>

#include "support/channels/broadcast.hpp"
#include "support/mutex.hpp"
#include "transport/core/transport_error.hpp"
#include "transport/protocol/active_area.hpp"

namespace tessaline::transport {

inline constexpr std::size_t overlay_capacity = 8;

// One per transport: reaches the open session's overlay channel, if any. It holds only a weak
// reference, so a session that drops its OverlaySession is gone for the publisher at once.
struct OverlayPublisher {
  Mutex<channels::WeakBroadcastSender<protocol::ActiveArea>> session;
};

// What an open session holds: the only strong sender and the receiving end.
struct OverlaySession {
  channels::BroadcastSender<protocol::ActiveArea> sender;
  channels::BroadcastReceiver<protocol::ActiveArea> receiver;
};

// Opens the channel (capacity 8) and points the publisher at it; an earlier session stops
// receiving. Fails with "active-area publisher lock poisoned", storing nothing.
TransportResult<OverlaySession> begin_overlay_session(OverlayPublisher& publisher);

// Never waits. Fails with "no iPad overlay session is active" when no session can take the
// record, and "active-area publisher lock poisoned"; the record is dropped either way.
TransportResult<void> publish_active_area(OverlayPublisher& publisher, protocol::ActiveArea area);

// The next record; a session that fell more than 8 behind skips the oldest. Fails with
// "active-area overlay channel closed" once every sender is gone.
asio::awaitable<TransportResult<protocol::ActiveArea>> next_active_area(OverlaySession& session);

} // namespace tessaline::transport
