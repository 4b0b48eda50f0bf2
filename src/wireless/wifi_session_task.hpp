#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "transport/link/link_rules.hpp"
#include "transport/link/session_event.hpp"
#include "transport/protocol/trust_store.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/wifi_domain.hpp"
#include "wireless/wifi_session_start.hpp"
#include "wireless/wireless_error.hpp"
#include "wireless/wireless_identity.hpp"

// The task that carries one Wi-Fi connection to one iPad from its start to its end: connect and handshake, the
// pairing code, the trust commit, the application Hello and then the iPad's input until the link ends.
namespace tessaline::wifi {

inline constexpr std::size_t session_event_capacity = 64;
inline constexpr std::chrono::milliseconds application_hello_limit = link::wifi_link.hello_limit;
inline constexpr std::chrono::seconds requested_peer_hello_limit{120};
inline constexpr std::chrono::milliseconds bluetooth_twin_race{300};

inline constexpr std::string_view wireless_trust_removed = "Wireless trust was removed";
inline constexpr std::string_view wireless_reconnect_cancelled = "Wireless reconnect cancelled";
inline constexpr std::string_view hello_timed_out = "Wi-Fi application Hello timed out";
inline constexpr std::string_view invalid_tablet_hello = "invalid Wi-Fi tablet Hello";
inline constexpr std::string_view input_receiver_closed = "Wi-Fi input receiver closed";
inline constexpr std::string_view network_access_denied = "Wi-Fi network access denied";
inline constexpr std::string_view session_events_closed = "Wi-Fi session event receiver closed";

// Everything one session needs, handed over whole: the task owns it and drops it when it ends, which lets the
// relay behind `events` end too.
struct WifiSessionInputs {
  discovery::DiscoveredService service;
  wireless::WirelessIdentity identity;
  std::shared_ptr<protocol::TrustStore> trust;
  channels::Sender<link::SessionEvent> events;
  channels::Receiver<wireless::SessionCommand> commands;
  std::shared_ptr<wireless::TrustCommitLock> trust_commit;
  wireless::WifiStartMode start_mode = wireless::WifiStartMode::ForEndpoint;
};

// Why a session ended badly: the text the user sees, whether the system refused the network to the receiver, and
// the error's kind.
struct SessionFailure {
  std::string text;
  bool access_denied = false;
  link::ErrorKind kind = link::ErrorKind::retryable;

  static SessionFailure from(const wireless::WirelessError& error);
  static SessionFailure from(const Error& error) { return {error.message, false}; }
  bool operator==(const SessionFailure&) const = default;
};

// The text the final Error state carries.
std::string reported_text(const SessionFailure& failure);

// The session itself: ends without error on every orderly way out, else with the failure.
asio::awaitable<std::expected<void, SessionFailure>> wifi_session_task(WifiSessionInputs& inputs, const Clock& clock,
                                                                       crypto::RandomSource& random);

// What is spawned for a session: runs the task, logs and reports a failure as the last State, then drops every
// input.
asio::awaitable<void> run_wifi_session(WifiSessionInputs inputs, const Clock& clock = system_clock(),
                                       crypto::RandomSource& random = crypto::system_random());

} // namespace tessaline::wifi
