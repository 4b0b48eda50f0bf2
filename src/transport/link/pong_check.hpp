#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "transport/link/link_rules.hpp"

namespace tessaline::link {

// The age of a Pong's stamp when it counts as a round trip by the link's rule, in the stamp's unit; nullopt when
// it does not count.
std::optional<std::uint64_t> pong_age(const PongRule& rule, std::uint64_t stamp, std::optional<std::uint64_t> pending,
                                      std::uint64_t now);

// A Pong body (the 8-byte little-endian stamp of the Ping it answers) read by the link's rule: the round trip in
// milliseconds when it counts. A link whose rule says so logs why one did not.
std::optional<double> pong_round_trip(const LinkRules& rules, std::span<const std::uint8_t> body,
                                      std::optional<std::uint64_t> pending, std::uint64_t now_millis);

} // namespace tessaline::link
