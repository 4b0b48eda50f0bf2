/*
 * Caps a record's TTL before adding it to now, so even the largest 32-bit value gives a nearby
 * expiry.
 */
#include "wireless/discovery/record_expiry.hpp"

#include <algorithm>

#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

Instant expiry_from_ttl(Instant now, std::uint32_t ttl_seconds) {
  return now + std::min(std::chrono::seconds(ttl_seconds), std::chrono::seconds(longest_record_lifetime));
}

} // namespace tessaline::discovery
