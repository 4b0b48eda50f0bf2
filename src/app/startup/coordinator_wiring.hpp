#pragma once

#include <filesystem>
#include <string>

#include "app/core/coordinator_services.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"
#include "transport/usb/usb_lifecycle.hpp"

namespace tessaline::startup {

// TESSALINE_USBMUXD_ADDRESS when set and not empty, else 127.0.0.1:27015. The receiver reads it here only.
std::string multiplexer_address_from_environment();

// The trust store at `path` (direct-trust.dat), opened with recovery from its backup; its failure is returned.
// When the path is unknown the receiver warns and keeps trust in memory for this run, with a fresh local id and
// signing seed from `random`, so every link still has the same store and a wireless identity.
Result<core::CoordinatorTrust> open_coordinator_trust(const Result<std::filesystem::path>& path,
                                                      crypto::RandomSource& random);

// The receiver's cable transport: the multiplexer service at the address the coordinator hands over, the USB
// lifecycle as its task, the coordinator's trust store (with the wireless identity's public key) as its route.
core::UsbTransportFactory usb_transport_factory(usb::UsbLifecycleOptions options = {});

// Every service of the receiver: the process desktop, the data folder's files, the platform's displays and key
// state, the cable transport, and the pieces in stand_ins.hpp where this machine has nothing better.
core::CoordinatorServices receiver_coordinator_services();

} // namespace tessaline::startup
