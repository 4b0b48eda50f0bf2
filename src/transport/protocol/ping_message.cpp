/*
 * Converts the ping timestamp to and from its 8-byte body.
 */
#include "transport/protocol/ping_message.hpp"

#include "transport/protocol/byte_order.hpp"

namespace tessaline::protocol {

std::array<std::uint8_t, ping_size> encode_ping(std::uint64_t unix_millis) {
  std::array<std::uint8_t, ping_size> out{};
  bytes::write_u64(out, 0, unix_millis);
  return out;
}

std::optional<std::uint64_t> decode_pong(std::span<const std::uint8_t> body) {
  // The exact length is required, so a longer body is refused as well.
  if (body.size() != ping_size)
    return std::nullopt;
  return bytes::read_u64(body, 0);
}

} // namespace tessaline::protocol
