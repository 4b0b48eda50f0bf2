#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "transport/ble/ble_errors.hpp"

namespace tessaline::ble {

// The PC's name as the iPad shows it: COMPUTERNAME when set and not blank, else "Windows PC".
std::string host_name();
// The same rule on a given value of the variable.
std::string host_name_from(const std::optional<std::string>& computer_name);

// 32 lower-case hexadecimal digits.
std::string peer_id_hex(const std::array<std::uint8_t, 16>& peer_id);

// "Bluetooth metadata arrived before the secure Hello" until the Hello was seen.
TransportResult<void> require_hello_first(bool hello_seen);

} // namespace tessaline::ble
