#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "support/channels/queue.hpp"
#include "transport/core/transport_error.hpp"
#include "transport/core/transport_event.hpp"

namespace tessaline::transport {

inline constexpr std::size_t event_channel_capacity = 16;

// The sending end of one transport's event channel, shared by the transport and its background
// work. Sending needs no lock of its own: the channel is multi-producer.
class EventSink {
public:
  explicit EventSink(channels::Sender<TransportEvent> sender) : sender_(std::move(sender)) {}
  const channels::Sender<TransportEvent>& sender() const { return sender_; }

private:
  channels::Sender<TransportEvent> sender_;
};

using SharedEventSink = std::shared_ptr<const EventSink>;

struct EventChannel {
  SharedEventSink sink;
  channels::Receiver<TransportEvent> receiver;
};

// A fresh bounded channel of 16 events; the coordinator makes one for each start of a transport.
EventChannel make_event_channel();

// Waits for room, then enqueues. Fails with "transport event receiver closed" (the event dropped)
// once the coordinator let go of the receiver.
asio::awaitable<TransportResult<void>> send_transport_event(SharedEventSink sink, TransportEvent event);

// With `must_deliver` as send_transport_event (true when sent). Without it never waits: a full
// channel drops the event and gives false; a closed one fails as above.
asio::awaitable<TransportResult<bool>> send_pen_event(SharedEventSink sink, TransportEvent event, bool must_deliver);

// Counts pen events dropped on a full channel and logs at warning level only when the count
// reaches a power of two, so a flood makes a logarithmic number of lines:
// "[bluetooth] coordinator queue full, dropped {count}".
class QueueDropLog {
public:
  explicit QueueDropLog(std::string_view area) : area_(area) {}
  void note_drop();
  std::uint64_t dropped() const { return dropped_; }

private:
  std::string_view area_;
  std::uint64_t dropped_ = 0;
};

} // namespace tessaline::transport
