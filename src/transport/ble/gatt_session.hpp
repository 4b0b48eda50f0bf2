#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "transport/ble/ble_errors.hpp"
#include "transport/ble/bluetooth_worker.hpp"
#include "transport/protocol/trust_records.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::ble {

// The device a session is opened for, as the worker's device choice found it.
struct GattSessionRequest {
  std::uint64_t address = 0;
  std::uint8_t address_type = 2;
  std::string name;       // its display name
  std::string device_key; // the stable key, else the address key
  std::optional<protocol::PeerId> peer_id;
  // The wake counter of a directed wake. It came in an advertisement nobody authenticated: a session stores it with
  // the peer only once the iPad has proved itself.
  std::optional<std::uint8_t> directed_wake;
  // The user asked for this connection on this PC (a search of their own, or a pick), so the iPad may fall back to a
  // code-confirmed pairing should it refuse the saved trust.
  bool manual = false;
  bool operator==(const GattSessionRequest&) const = default;
};

// One GATT session with a chosen iPad: set-up, authentication and the secure event stream, until the link ends or
// the worker retires. It reaches the coordinator, the pairing actions and the overlay through the worker's context.
class GattSession {
public:
  virtual ~GattSession() = default;
  virtual asio::awaitable<TransportResult<void>> run(GattSessionRequest request, WorkerContext& context) = 0;
};

// What the worker's main task needs beyond its context.
struct WorkerServices {
  std::shared_ptr<protocol::TrustStore> trust;
  std::shared_ptr<GattSession> session;
};

} // namespace tessaline::ble
