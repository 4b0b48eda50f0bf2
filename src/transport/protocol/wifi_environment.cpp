/*
 * Converts between a Wi-Fi peer's id and its endpoint text, in both directions. The builders put
 * the environment's prefix before the hex id; endpoint_peer recognises the prefix and hands the
 * rest to parse_peer_id_hex.
 */
#include "transport/protocol/wifi_environment.hpp"

#include <algorithm>

#include "support/hex.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::protocol {
namespace {

constexpr std::string_view production_prefix = "wifi:";
constexpr std::string_view lab_prefix = "wifi-lab:";

} // namespace

std::string_view environment_name(WifiEnvironment environment) {
  return environment == WifiEnvironment::lab ? lab_environment_suffix : production_environment_suffix;
}

std::string wireless_device_id(WifiEnvironment environment, const PeerId& peer_id) {
  const std::string_view prefix = environment == WifiEnvironment::lab ? lab_prefix : production_prefix;
  return std::string(prefix) + hex_encode(peer_id);
}

std::string wifi_endpoint(const PeerId& peer_id) { return wireless_device_id(WifiEnvironment::production, peer_id); }

std::string wifi_lab_endpoint(const PeerId& peer_id) { return wireless_device_id(WifiEnvironment::lab, peer_id); }

std::optional<PeerId> parse_peer_id_hex(std::string_view text) {
  PeerId id{};
  // A 16-byte id needs exactly 32 characters, so other lengths are turned away before decoding.
  if (text.size() != id.size() * 2)
    return std::nullopt;
  auto bytes = hex_decode(text);
  if (!bytes || bytes->size() != id.size())
    return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

std::optional<EndpointPeer> endpoint_peer(std::string_view text) {
  // The order of the two prefixes does not matter: "wifi-lab:" has a dash where "wifi:" has its
  // colon, so no text starts with both.
  for (auto [prefix, environment] :
       {std::pair{production_prefix, WifiEnvironment::production}, std::pair{lab_prefix, WifiEnvironment::lab}}) {
    if (!text.starts_with(prefix))
      continue;
    auto id = parse_peer_id_hex(text.substr(prefix.size()));
    // A matching prefix settles the environment, so a malformed id ends the search.
    if (!id)
      return std::nullopt;
    return EndpointPeer{environment, *id};
  }
  return std::nullopt;
}

} // namespace tessaline::protocol
