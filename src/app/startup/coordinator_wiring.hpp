#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/core/coordinator_services.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"
#include "transport/usb/usb_lifecycle.hpp"
#include "transport/usb/usb_shared_state.hpp"

namespace tessaline::startup {

// TESSALINE_USBMUXD_ADDRESS when set and not empty, else 127.0.0.1:27015. The receiver reads it here only.
std::string multiplexer_address_from_environment();

// The trust store at `path` (direct-trust.dat), opened with recovery from its backup; its failure is returned.
// When the path is unknown the receiver warns and keeps trust in memory for this run, with a fresh local id and
// signing seed from `random`, so every link still has the same store and a wireless identity.
Result<core::CoordinatorTrust> open_coordinator_trust(const Result<std::filesystem::path>& path,
                                                      crypto::RandomSource& random);

// One cable trust route per Wi-Fi environment, in the given order: its trust store, the receiver's signing public
// key there, and route mode 1 for the lab environment, 0 for production.
std::vector<usb::UsbTrustRoute> usb_trust_routes(std::span<const core::WirelessTrustIdentity> identities);

// The receiver's cable transport: the multiplexer service at the address the coordinator hands over, the USB
// lifecycle as its task, a trust route for each Wi-Fi environment's trust.
core::UsbTransportFactory usb_transport_factory(usb::UsbLifecycleOptions options = {});

// Every service of the receiver: the process desktop, the data folder's files, the platform's displays and key
// state, the cable transport, and the pieces in stand_ins.hpp where this machine has nothing better.
core::CoordinatorServices receiver_coordinator_services();

} // namespace tessaline::startup
