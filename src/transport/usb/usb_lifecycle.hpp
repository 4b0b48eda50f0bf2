#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "transport/core/transport_event.hpp"
#include "transport/usb/usb_session.hpp"
#include "transport/usb/usb_transport.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::usb {

inline constexpr std::string_view usb_attachment_label = "Tessaline USB attachment";
inline constexpr std::string_view usb_attachment_name = "iPad (USB-C)";
inline constexpr std::string_view usb_service_missing = "USB requires Apple Devices or iTunes on this PC.";

// The lifecycle's waits, all on the clock of its options.
struct UsbLifecycleTimings {
  std::chrono::milliseconds poll_interval{200};
  std::chrono::milliseconds enumeration_limit{300};
  std::chrono::milliseconds retry_delay{1'500};
  std::chrono::milliseconds handshake_retry_cap{12'000};
  std::chrono::milliseconds version_retry_delay{60'000}; // after an error that is not retryable
  UsbMuxLimits mux;
  UsbSessionTimings session;
};

struct UsbLifecycleOptions {
  UsbLifecycleTimings timings;
  // Every wait of the lifecycle and its sessions runs on it: polling, retry delays, time limits, pings.
  const Clock* clock = &system_clock();
  crypto::RandomSource* random = &crypto::system_random();
};

// Why a session for a device failed, as the wait before the next one reads it.
struct UsbSessionFailure {
  link::ErrorKind kind = link::ErrorKind::retryable;
  bool handshake = false; // the iPad's handshake was refused
  bool operator==(const UsbSessionFailure&) const = default;
};

// The error's kind, decided once, and whether it was the handshake's.
UsbSessionFailure usb_session_failure(const TransportError& error);

// How long to wait before the next session for a device: 60 s after an error that is not retryable (a version the
// iPad does not share), doubling from 1.5 s to at most 12 s while handshakes keep failing, 1.5 s after anything
// else and after a normal end.
std::chrono::milliseconds retry_delay(const std::optional<std::chrono::milliseconds>& previous,
                                      const std::optional<UsbSessionFailure>& failure,
                                      const UsbLifecycleTimings& timings = {});
std::chrono::milliseconds retry_delay(const std::optional<std::chrono::milliseconds>& previous,
                                      const TransportResult<void>& outcome, const UsbLifecycleTimings& timings = {});

// list_usb_devices within the enumeration limit ("device enumeration timed out"), its limits on `clock`. The timings
// are a copy: the listing runs after the call's own statement, when a temporary passed in is gone.
asio::awaitable<TransportResult<std::vector<UsbDeviceEntry>>>
enumerate_usb_devices(asio::ip::tcp::endpoint service, UsbLifecycleTimings timings = {},
                      const Clock& clock = system_clock());

// The attachment id is SHA-256 over the label, the first route's local id (zeros when it cannot be read) and the
// device key (or, without one, the device id as 4 little-endian bytes); the trusted record comes from the first
// route whose USB device record names a stored peer.
transport::TransportEvent::UsbAttachment describe_usb_attachment(const std::vector<UsbTrustRoute>& routes,
                                                                 const UsbDeviceEntry& device, std::uint8_t state);

// The background task of UsbTransport: polls the multiplexer service, reports attachment, runs sessions and
// waits out retry delays. Never ends by itself.
asio::awaitable<void> run_usb_lifecycle(UsbLifecycleContext context, UsbLifecycleOptions options);

// run_usb_lifecycle as the transport's task body.
UsbLifecycleBody usb_lifecycle_body(UsbLifecycleOptions options = {});

// The receiver's cable transport: the multiplexer service at `service_address`, the lifecycle as its task.
TransportResult<std::shared_ptr<UsbTransport>> make_usb_transport(std::string_view service_address,
                                                                  UsbLifecycleOptions options = {});

} // namespace tessaline::usb
