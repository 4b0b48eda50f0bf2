#pragma once

#include <chrono>
#include <cstdint>

namespace tessaline::discovery {

// Expiries are monotonic instants; the caller's clock supplies "now".
using Instant = std::chrono::steady_clock::time_point;

// now + min(TTL, 10 s); a TTL of 0 is already expired at now.
Instant expiry_from_ttl(Instant now, std::uint32_t ttl_seconds);

} // namespace tessaline::discovery
