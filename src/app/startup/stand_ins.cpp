#include "app/startup/stand_ins.hpp"

#include <array>
#include <utility>

#include "support/channels/queue.hpp"
#include "transport/protocol/wifi_environment.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::startup {

std::vector<records::DeviceEntry>
IdleWifiManager::device_list(std::span<const records::DeviceEntry> bluetooth_devices) {
  return {bluetooth_devices.begin(), bluetooth_devices.end()};
}

std::vector<core::WirelessTrustIdentity> IdleWifiManager::wireless_identities() {
  std::optional<std::array<std::uint8_t, 32>> key;
  if (const auto identity = wireless::identity_of(*trust_.store))
    key = identity->public_key();
  return {core::WirelessTrustIdentity{trust_.store, trust_.persistent, key, false}};
}

Result<core::WifiForgetOutcome> IdleWifiManager::forget_wifi_peer(const std::string& endpoint) {
  if (auto named = protocol::endpoint_peer(endpoint); named && named->environment == protocol::WifiEnvironment::lab)
    return fail(std::string(core::lab_trust_unavailable));
  return core::WifiForgetOutcome{};
}

asio::awaitable<void> IdleWifiManager::shutdown() { co_return; }

std::unique_ptr<core::WifiManager> idle_wifi_manager(const core::CoordinatorTrust& trust) {
  return std::make_unique<IdleWifiManager>(trust);
}

} // namespace tessaline::startup
