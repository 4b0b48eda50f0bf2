#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "transport/core/event_sink.hpp"
#include "transport/core/overlay.hpp"
#include "transport/link/link_rules.hpp"
#include "transport/usb/usb_shared_state.hpp"
#include "transport/usb/usb_transport_error.hpp"
#include "transport/usb/usb_trust_exchange.hpp"
#include "transport/usb/usbmux_messages.hpp"

namespace tessaline::usb {

inline constexpr std::uint16_t usb_protocol_version = link::cable_link.hello_version;
inline constexpr std::string_view usb_connected_name = "iPad (USB)";
inline constexpr std::string_view default_computer_name = "Windows-PC";
inline constexpr std::uint8_t usb_disconnect_payload = 0x01;

// The session's waits, all on the context's clock.
struct UsbSessionTimings {
  std::chrono::milliseconds hello_limit = link::cable_link.hello_limit;
  std::chrono::milliseconds ping_interval = link::cable_link.ping_interval;
  std::chrono::milliseconds inbound_limit = link::cable_link.activity_limit;
  std::chrono::milliseconds send_limit{5'000};
};

struct UsbSessionContext {
  transport::SharedEventSink sink;
  std::shared_ptr<transport::OverlayPublisher> overlay;
  std::shared_ptr<UsbSharedState> shared;
  UsbDeviceEntry device;
  // The trusted record the lifecycle found for this iPad, if any: the session's route and peer.
  std::optional<transport::TransportEvent::UsbTrustedRecord> trusted;
  // Every wait of the session runs on it; ping stamps and Pong ages are milliseconds since the session start.
  const Clock* clock = &system_clock();
  crypto::RandomSource* random = &crypto::system_random();
  UsbSessionTimings timings;
};

// One conversation over one tunnel: checks and answers the iPad's Hello, then pings, events, device
// information, the trust exchange and the coordinator's revoke and disconnect requests. Ends normally when the
// iPad closes the stream, otherwise with the error the user sees. Abandoning it closes nothing by itself: the
// caller drops the tunnel.
asio::awaitable<TransportResult<void>> run_usb_session(asio::ip::tcp::socket& tunnel, UsbSessionContext context);

// The identities a session offers the trust exchange: one per environment, the first route of each; a route's
// key is the receiver's signing public key for that environment.
std::vector<UsbTrustIdentity> usb_trust_identities(const std::vector<UsbTrustRoute>& routes);

// Stores the model's display name (and the peer, when known) as the USB device record of `device_key` in the
// first route of `route_mode`; a failure is logged.
void save_usb_model(const std::vector<UsbTrustRoute>& routes, std::uint8_t route_mode, std::string_view device_key,
                    std::string_view display_name, const std::optional<protocol::PeerId>& peer_id);

// COMPUTERNAME, or "Windows-PC" when it is unset.
std::string session_computer_name();

} // namespace tessaline::usb
