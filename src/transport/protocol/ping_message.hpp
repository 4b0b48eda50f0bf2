#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tessaline::protocol {

inline constexpr std::size_t ping_size = 8;

// A Ping body: Unix milliseconds, little-endian; the iPad echoes these 8 bytes in its Pong.
std::array<std::uint8_t, ping_size> encode_ping(std::uint64_t unix_millis);

// The stamp of an 8-byte Pong body; nullopt for another length.
std::optional<std::uint64_t> decode_pong(std::span<const std::uint8_t> body);

} // namespace tessaline::protocol
