#pragma once

#include <memory>
#include <string>

#include "platform/bluetooth_radio.hpp"

namespace tessaline::platform::linux_os {

// The radio as a client of the simulated peripheral listening on the Unix socket at `path`. The link
// is opened on first use and again after it was lost, so a peripheral that restarts is found anew.
std::shared_ptr<BluetoothRadio> simulated_radio(std::string path);

// A PC without a radio: every call fails with radio_unavailable_code.
std::shared_ptr<BluetoothRadio> absent_radio();

// The system's text for the radio codes this implementation produces.
std::string radio_error_text(std::uint32_t code);
RadioError radio_error(std::uint32_t code);

} // namespace tessaline::platform::linux_os
