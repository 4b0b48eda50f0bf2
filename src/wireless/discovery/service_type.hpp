#pragma once

#include <string_view>

#include "support/result.hpp"
#include "wireless/discovery/dns_name.hpp"

namespace tessaline::discovery {

// The production and lab service types an iPad announces itself under.
inline constexpr std::string_view production_service_type = "_tessaline._udp";
inline constexpr std::string_view lab_service_type = "_tessalinelab._udp";

// "_name._udp" becomes the three labels "_name", "_udp", "local". Anything else fails with
// "expected a DNS-SD UDP service type".
Result<DnsName> validate_service_type(std::string_view text);

} // namespace tessaline::discovery
