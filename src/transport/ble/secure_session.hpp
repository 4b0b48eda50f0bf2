#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "transport/ble/ble_errors.hpp"
#include "transport/ble/bluetooth_worker.hpp"
#include "transport/ble/gatt_link.hpp"
#include "transport/ble/gatt_session.hpp"
#include "transport/ble/session_authentication.hpp"
#include "transport/link/link_rules.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::ble {

// Without a word from the iPad for this long the session is given up: the shorter limit until its Hello came.
inline constexpr std::chrono::milliseconds hello_activity_limit = link::bluetooth_link.hello_limit;
inline constexpr std::chrono::milliseconds peer_activity_limit = link::bluetooth_link.activity_limit;
inline constexpr std::chrono::milliseconds ping_period = link::bluetooth_link.ping_interval;

inline constexpr std::string_view duplicate_hello_text = "duplicate secure Bluetooth Hello";
inline constexpr std::string_view hello_first_text = "Bluetooth metadata arrived before the secure Hello";
inline constexpr std::string_view peer_disconnected_text = "iPad disconnected from Bluetooth";
inline constexpr std::string_view notifications_closed_text = "Bluetooth notification channel closed";

// What the secure loop of one session works with, all owned by the session routine.
struct SecureSessionInput {
  AuthenticatedSession& authenticated; // the sealed channel and the frames that came during authentication
  GattLink& link;
  SessionReceivers receivers;
  const GattSessionRequest& request;
  WorkerContext& context;
  std::shared_ptr<protocol::TrustStore> trust;
};

// Runs an authenticated session until it ends: the early frames first, in their order, then every sealed frame
// the iPad sends, pings every 5 s, the overlay once the Hello came, and the pairing actions aimed at this peer.
// Ends with nothing on a stop, the iPad's Disconnect or a session query; every other ending is an error. A frame
// that does not open (replayed, reordered, cut short or altered) ends the session before anything of it is used.
asio::awaitable<TransportResult<void>> run_secure_session(SecureSessionInput input);

// Pen records dropped on a full coordinator queue by every Bluetooth session since the process started.
std::uint64_t dropped_bluetooth_moves();

} // namespace tessaline::ble
