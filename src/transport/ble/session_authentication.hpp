#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "support/channels/queue.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/bluetooth_worker.hpp"
#include "transport/ble/gatt_link.hpp"
#include "transport/ble/gatt_session.hpp"
#include "transport/ble/session_input.hpp"
#include "transport/protocol/secure_frame.hpp"
#include "transport/protocol/trust_records.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::ble {

// The two receivers a GATT session reads from its link: the event characteristic's values (bounded) and the
// control channel (control values, disconnection, problems).
struct SessionReceivers {
  channels::Receiver<std::vector<std::uint8_t>>& input;
  channels::Receiver<ControlInput>& control;
};

// What authentication hands the secure session loop: the sealed channel of the session and the Secure frames
// (kind byte removed) that arrived on the event characteristic while authentication ran, in arrival order and
// within the pre-pairing buffer's limits.
struct AuthenticatedSession {
  protocol::SecureSession channel;
  std::deque<std::vector<std::uint8_t>> early_frames;
};

// Everything authentication of one session is handed by the session routine.
struct SessionAuthenticationInput {
  GattLink& link;
  SessionReceivers receivers;
  const GattSessionRequest& request;
  WorkerContext& context;
  std::shared_ptr<protocol::TrustStore> trust;
  std::optional<protocol::StoredPeer> saved_trust; // none: a new pairing
};

// Proves the iPad on a freshly opened link, by saved trust or by a pairing the user confirms, before any of its
// input is accepted.
class SessionAuthenticator {
public:
  virtual ~SessionAuthenticator() = default;
  virtual asio::awaitable<TransportResult<AuthenticatedSession>> authenticate(SessionAuthenticationInput input) = 0;
};

} // namespace tessaline::ble
