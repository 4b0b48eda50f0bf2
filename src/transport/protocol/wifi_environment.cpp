#include "transport/protocol/wifi_environment.hpp"

#include "support/hex.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::protocol {

std::string_view environment_name(WifiEnvironment environment) {
  return environment == WifiEnvironment::lab ? lab_environment_suffix : production_environment_suffix;
}

std::string wireless_device_id(WifiEnvironment environment, const PeerId& peer_id) {
  const std::string_view prefix = environment == WifiEnvironment::lab ? "wifi-lab:" : "wifi:";
  return std::string(prefix) + hex_encode(peer_id);
}

} // namespace tessaline::protocol
