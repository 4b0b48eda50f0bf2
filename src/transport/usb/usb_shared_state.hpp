#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/channels/notify.hpp"
#include "support/channels/watch.hpp"
#include "support/mutex.hpp"
#include "transport/protocol/trust_store.hpp"
#include "transport/protocol/wifi_environment.hpp"
#include "transport/usb/usb_transport_error.hpp"

namespace tessaline::usb {

// One trust store a cabled iPad may be known to. The lowest bit of the route mode names the Wi-Fi
// environment whose identity the route's store holds: 0 production, 1 lab.
struct UsbTrustRoute {
  std::shared_ptr<protocol::TrustStore> store;
  std::optional<std::array<std::uint8_t, 32>> route_key;
  std::uint8_t route_mode = 0;
};

protocol::WifiEnvironment route_environment(const UsbTrustRoute& route);

// A revoke request for the session that runs for `peer_id` on a route of the same parity.
struct UsbCommand {
  std::uint8_t route_mode = 0;
  protocol::PeerId peer_id{};
  bool operator==(const UsbCommand&) const = default;
};

// A hold taken out of a route's store by release_usb_hold, until restore_disconnect writes it back.
struct UsbPendingRestore {
  UsbTrustRoute route;
  protocol::UsbHold hold;
};

// What the coordinator, the lifecycle task and the sessions of one USB transport share.
class UsbSharedState {
public:
  // At least one route; an empty list gets one fresh in-memory store (route mode 0, no key).
  explicit UsbSharedState(std::vector<UsbTrustRoute> routes);

  const std::vector<UsbTrustRoute>& routes() const { return routes_; }

  // Latest command; a session sees only commands published after it subscribed.
  void send_usb_command(std::uint8_t route_mode, const protocol::PeerId& peer_id);
  channels::WatchReceiver<std::optional<UsbCommand>> subscribe_commands() const { return commands_.subscribe(); }

  // Finds the first route whose USB hold belongs to `peer_key` (the listing id of the held peer in that route),
  // clears that hold and keeps it for restore_disconnect. True when a hold was released.
  TransportResult<bool> release_usb_hold(std::string_view peer_key);
  // Writes a released hold back into its store; failures are logged.
  void restore_disconnect();
  // Wakes the running session, which then disconnects the iPad.
  void request_usb_disconnect() { disconnect_signal_.notify_waiters(); }

  // Sessions forget a pending restore when they start; a poisoned lock is left alone there.
  void clear_pending_restore();
  bool has_pending_restore();

  channels::Notify& request_signal() { return request_signal_; }
  channels::Notify& disconnect_signal() { return disconnect_signal_; }
  channels::Notify& restore_signal() { return restore_signal_; }

  // Tests only: poisons the peer lock the way a holder that failed inside would.
  void poison_peer_lock_for_tests();

private:
  std::vector<UsbTrustRoute> routes_;
  channels::WatchSender<std::optional<UsbCommand>> commands_;
  channels::Notify request_signal_;
  channels::Notify disconnect_signal_;
  Mutex<std::optional<UsbPendingRestore>> peer_lock_;
  channels::Notify restore_signal_;
};

} // namespace tessaline::usb
