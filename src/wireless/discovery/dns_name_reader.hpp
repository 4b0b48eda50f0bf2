#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wireless/discovery/dns_name.hpp"

namespace tessaline::discovery {

// Reads the name at `position` in `message`, following compression pointers, and on success moves `position`
// just behind the name as written there (behind its first pointer). ASCII letters come back lower-cased.
// Nothing (and `position` unchanged) when the name runs off the message, uses a reserved label length, points
// forwards or at itself, grows beyond 255 bytes, or takes 128 labels and pointers: every message a peer can send
// is read in bounded time.
std::optional<DnsName> read_dns_name(std::span<const std::uint8_t> message, std::size_t& position);

} // namespace tessaline::discovery
