#pragma once

#include <string>
#include <string_view>

#include "transport/protocol/trust_records.hpp"

namespace tessaline::protocol {

// The two Wi-Fi service environments; each has its own trust store and signing key.
enum class WifiEnvironment { production, lab };

// "production" or "lab", as the USB trust offer names them and the host-revoke tag mixes them in.
std::string_view environment_name(WifiEnvironment environment);

// "wifi:" (production) or "wifi-lab:" (lab) followed by the peer id as 32 lower-case hex digits.
std::string wireless_device_id(WifiEnvironment environment, const PeerId& peer_id);

} // namespace tessaline::protocol
