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

// Over the cable: a Pong counts only when it echoes the pending Ping's stamp and is 0 to 5,000 ms
// old; gives the round-trip time in milliseconds. Logs why a Pong did not count.
std::optional<double> usb_pong_round_trip(std::span<const std::uint8_t> body,
                                          std::optional<std::uint64_t> pending_stamp, std::uint64_t now_millis);

// Over Bluetooth LE: an 8-byte Pong counts when its stamp lies 1 to 5,000 ms in the past.
std::optional<double> bluetooth_pong_round_trip(std::span<const std::uint8_t> body, std::uint64_t now_millis);

} // namespace tessaline::protocol
