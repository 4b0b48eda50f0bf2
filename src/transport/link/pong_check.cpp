/*
 * Turns a Pong's body into a round trip: the stamp is decoded, then weighed against the link's
 * rule and the current clock reading.
 */
#include "transport/link/pong_check.hpp"

#include <spdlog/spdlog.h>

#include "transport/protocol/ping_message.hpp"

namespace tessaline::link {

std::optional<std::uint64_t> pong_age(const PongRule& rule, std::uint64_t stamp, std::optional<std::uint64_t> pending,
                                      std::uint64_t now) {
  // With no Ping pending the empty optional differs from any stamp, so an echo rule refuses the
  // Pong.
  if (rule.echo_of_pending && pending != stamp)
    return std::nullopt;
  // Must precede the subtraction, which is unsigned and would wrap to a huge age.
  if (stamp > now)
    return std::nullopt;
  const std::uint64_t age = now - stamp;
  // Both bounds are inclusive: with a max_age of 5000, stamp 1000 counts at 6000 but not at 6001.
  if (age < rule.min_age || (rule.max_age && age > *rule.max_age))
    return std::nullopt;
  return age;
}

std::optional<double> pong_round_trip(const LinkRules& rules, std::span<const std::uint8_t> body,
                                      std::optional<std::uint64_t> pending, std::uint64_t now_millis) {
  const auto stamp = protocol::decode_pong(body);
  if (!stamp) {
    if (rules.pong.logs_refusals)
      spdlog::warn("[{}] dropping Pong with {} payload bytes", rules.name, body.size());
    return std::nullopt;
  }
  const auto age = pong_age(rules.pong, *stamp, pending, now_millis);
  if (!age) {
    if (rules.pong.logs_refusals)
      spdlog::debug("[{}] dropping stale Pong timestamp {}", rules.name, *stamp);
    return std::nullopt;
  }
  // The age is not scaled, so the stamp must be in milliseconds like now_millis.
  return static_cast<double>(*age);
}

} // namespace tessaline::link
