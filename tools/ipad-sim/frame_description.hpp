#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace tessaline::ipad_sim {

// "Hello" ... "UsbTrust" for 1 to 15, "unknown" otherwise.
std::string kind_label(std::uint8_t type);

// A record entry for one message, without its direction: kind, type, size, the payload in hex unless
// `with_hex` is false, and what the simulated iPad reads from it (the Hello's fields, the Ping's stamp, JSON
// bodies parsed). Trust replies and revoke tokens are described by the session, which knows the exchange.
nlohmann::ordered_json describe_frame(std::uint8_t type, std::span<const std::uint8_t> payload, bool with_hex = true);

} // namespace tessaline::ipad_sim
