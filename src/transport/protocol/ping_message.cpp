#include "transport/protocol/ping_message.hpp"

#include <spdlog/spdlog.h>

#include "transport/protocol/byte_order.hpp"

namespace tessaline::protocol {

namespace {
constexpr std::uint64_t max_round_trip_millis = 5000;
}

std::array<std::uint8_t, ping_size> encode_ping(std::uint64_t unix_millis) {
  std::array<std::uint8_t, ping_size> out{};
  bytes::write_u64(out, 0, unix_millis);
  return out;
}

std::optional<std::uint64_t> decode_pong(std::span<const std::uint8_t> body) {
  if (body.size() != ping_size)
    return std::nullopt;
  return bytes::read_u64(body, 0);
}

std::optional<double> usb_pong_round_trip(std::span<const std::uint8_t> body,
                                          std::optional<std::uint64_t> pending_stamp, std::uint64_t now_millis) {
  auto stamp = decode_pong(body);
  if (!stamp) {
    spdlog::warn("[usb] dropping Pong with {} payload bytes", body.size());
    return std::nullopt;
  }
  // Unsigned age: a stamp from the future wraps to a huge age and is refused with the old ones.
  const std::uint64_t age = now_millis - *stamp;
  if (!pending_stamp || *pending_stamp != *stamp || *stamp > now_millis || age > max_round_trip_millis) {
    spdlog::debug("[usb] dropping stale Pong timestamp {}", *stamp);
    return std::nullopt;
  }
  return static_cast<double>(age);
}

std::optional<double> bluetooth_pong_round_trip(std::span<const std::uint8_t> body, std::uint64_t now_millis) {
  auto stamp = decode_pong(body);
  if (!stamp || *stamp >= now_millis)
    return std::nullopt;
  const std::uint64_t age = now_millis - *stamp;
  if (age < 1 || age > max_round_trip_millis)
    return std::nullopt;
  return static_cast<double>(age);
}

} // namespace tessaline::protocol
