#pragma once

#include <memory>

#include "app/core/coordinator_services.hpp"
#include "transport/core/transport.hpp"

namespace tessaline::startup {

// The Bluetooth LE transport on this PC's radio: it scans, lists and chooses iPads around the trust store, and a
// chosen iPad gets a GATT session that proves it by its saved trust or a pairing the user confirms before any of its
// input is taken.
std::shared_ptr<const transport::Transport> bluetooth_transport(const core::CoordinatorTrust& trust);

} // namespace tessaline::startup
