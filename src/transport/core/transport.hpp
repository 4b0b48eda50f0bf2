#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "transport/core/event_sink.hpp"
#include "transport/core/transport_error.hpp"
#include "transport/protocol/active_area.hpp"
#include "transport/protocol/trust_records.hpp"

namespace tessaline::transport {

using protocol::PeerId;

// What a live session gives access to belongs to each transport; the coordinator only holds it.
class SessionHandle {
public:
  virtual ~SessionHandle() = default;
};

struct LiveSession {
  bool usable = false;
  std::shared_ptr<const SessionHandle> handle;
};

// The one face of the cable and Bluetooth LE links towards the coordinator. Implementations are
// shared between the coordinator's task and their own background work, so every operation is
// const and guards its state internally. The coordinator calls set_event_sink, then start (or
// resume on a restart); stop once at the end; everything else in any order, failing with Other
// and a message when there is nothing to act on.
class Transport {
public:
  virtual ~Transport() = default;

  virtual asio::awaitable<TransportResult<void>> start() const = 0;
  virtual asio::awaitable<TransportResult<void>> refresh() const;
  virtual asio::awaitable<TransportResult<void>> resume() const; // awaits refresh by default
  virtual asio::awaitable<void> settle() const;
  virtual asio::awaitable<void> stop() const = 0;
  virtual LiveSession live_session() const = 0;
  virtual void set_event_sink(SharedEventSink sink) const = 0;
  virtual TransportResult<void> confirm_pairing(std::string attempt_id) const = 0;
  virtual TransportResult<void> cancel_pairing(std::string attempt_id) const = 0;
  // Default: "no active authenticated wireless link".
  virtual TransportResult<void> notify_forgotten(PeerId peer_id) const;
  virtual TransportResult<void> publish_active_area(protocol::ActiveArea area) const = 0;
  // Default: drops the id, "device selection is unsupported by this transport".
  virtual TransportResult<void> select_device(std::string device_id) const;
  virtual TransportResult<void> clear_device_selection() const;
};

} // namespace tessaline::transport
