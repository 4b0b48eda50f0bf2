#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "support/channels/async_lock.hpp"
#include "transport/core/event_sink.hpp"
#include "transport/core/overlay.hpp"
#include "transport/core/transport.hpp"
#include "transport/usb/usb_shared_state.hpp"
#include "transport/usb/usb_transport_error.hpp"

namespace tessaline::usb {

inline constexpr std::string_view usb_pairing_confirm_refused =
    "USB uses the iPad's Trust This Computer prompt; no Tessaline confirmation is needed.";
inline constexpr std::string_view usb_pairing_cancel_refused = "USB does not have a Tessaline pairing prompt.";
inline constexpr std::string_view event_sink_not_registered = "event sink not registered";

// What one run of the background task is given at start.
struct UsbLifecycleContext {
  asio::ip::tcp::endpoint service;
  transport::SharedEventSink sink;
  std::shared_ptr<transport::OverlayPublisher> overlay;
  // Held while a USB session is being opened or runs; try_claim_session takes it from outside.
  std::shared_ptr<channels::AsyncLock> session_lock;
  std::shared_ptr<UsbSharedState> shared;
};

// The task body; it runs until `stop` abandons it at an await point.
using UsbLifecycleBody = std::function<asio::awaitable<void>(UsbLifecycleContext)>;

enum class SessionClaimState { idle, busy, claimed };

struct SessionClaim {
  SessionClaimState state = SessionClaimState::idle;
  // Set when claimed: until it is dropped the background task opens no USB session.
  std::optional<channels::AsyncLockGuard> guard;
};

// The cable transport: it owns no connection itself; `start` runs the lifecycle task that watches the
// multiplexer service and runs sessions, `stop` ends it.
class UsbTransport final : public transport::Transport {
public:
  UsbTransport(asio::ip::tcp::endpoint service, UsbLifecycleBody body);
  // The multiplexer service at `service_address` ("host:port"); fails as parse_service_address does.
  static TransportResult<std::shared_ptr<UsbTransport>> create(std::string_view service_address, UsbLifecycleBody body);

  const asio::ip::tcp::endpoint& service_address() const { return service_; }

  // Replaces the shared state with a fresh one holding `routes`; an empty list changes nothing. Before start.
  void set_trust_routes(std::vector<UsbTrustRoute> routes) const;
  std::shared_ptr<UsbSharedState> shared_state() const;

  asio::awaitable<TransportResult<void>> start() const override;
  asio::awaitable<void> stop() const override;
  // Idle (no task) answers usable without a handle, claimed usable with a handle holding the session lock,
  // busy not usable.
  transport::LiveSession live_session() const override;
  SessionClaim try_claim_session() const;
  void set_event_sink(transport::SharedEventSink sink) const override;
  TransportResult<void> confirm_pairing(std::string attempt_id) const override;
  TransportResult<void> cancel_pairing(std::string attempt_id) const override;
  TransportResult<void> publish_active_area(protocol::ActiveArea area) const override;

  // Coordinator operations on the shared state.
  void send_usb_command(std::uint8_t route_mode, const protocol::PeerId& peer_id) const;
  TransportResult<bool> release_usb_hold(std::string_view peer_key) const;
  void restore_disconnect() const;
  void request_usb_disconnect() const;

  struct TaskCell;

private:
  const asio::ip::tcp::endpoint service_;
  const UsbLifecycleBody body_;
  const std::shared_ptr<TaskCell> cell_;
  const std::shared_ptr<transport::OverlayPublisher> overlay_;
  mutable std::mutex shared_mutex_;
  mutable std::shared_ptr<UsbSharedState> shared_;
};

} // namespace tessaline::usb
