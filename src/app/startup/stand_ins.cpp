#include "app/startup/stand_ins.hpp"

#include <array>
#include <utility>

#include "app/records/device_entry.hpp"
#include "platform/bluetooth_radio.hpp"
#include "support/channels/queue.hpp"
#include "transport/ble/bluetooth_transport.hpp"
#include "transport/ble/worker_loop.hpp"
#include "transport/protocol/wifi_environment.hpp"

namespace tessaline::startup {
namespace {

using transport::TransportResult;

class UnavailableGattSession final : public ble::GattSession {
public:
  asio::awaitable<TransportResult<void>> run(ble::GattSessionRequest, ble::WorkerContext&) override {
    co_return transport::transport_error("Bluetooth LE sessions are not available in this receiver");
  }
};

// Without discovery there is nothing to list, connect, end or look for again; the production trust still goes to
// the cable's trust exchange, and a lab peer cannot be forgotten without the lab trust.
class IdleWifiManager final : public core::WifiManager {
public:
  explicit IdleWifiManager(const core::CoordinatorTrust& trust) : trust_(trust) {}

  std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth_devices) override {
    return {bluetooth_devices.begin(), bluetooth_devices.end()};
  }
  std::vector<records::DeviceEntry> lab_peers() override { return {}; }
  void offer_active_area(const protocol::ActiveArea&) override {}
  bool is_ready() override { return false; }
  bool wifi_available() override { return false; }
  bool access_denied() override { return false; }
  std::vector<core::WirelessTrustIdentity> wireless_identities() override {
    std::optional<std::array<std::uint8_t, 32>> key;
    if (trust_.identity)
      key = trust_.identity->public_key();
    return {core::WirelessTrustIdentity{trust_.store, trust_.persistent, key, false}};
  }
  bool discovery_changed() override { return false; }
  void take_discovery() override {}
  void refresh_discovery() override {}
  void signal_browsers() override {}
  void set_known_devices(std::span<const records::DeviceEntry>) override {}
  void auto_connect(const std::optional<protocol::PeerId>&) override {}
  bool connect_endpoint(const std::string&, std::span<const records::DeviceEntry>) override { return false; }
  bool connect_preferred(const std::string&, std::span<const records::DeviceEntry>) override { return false; }
  std::optional<std::string> bluetooth_twin_for_endpoint(const std::string&,
                                                         std::span<const records::DeviceEntry>) override {
    return std::nullopt;
  }
  bool has_session() override { return false; }
  std::optional<std::uint64_t> session_generation() override { return std::nullopt; }
  std::optional<std::string> session_endpoint() override { return std::nullopt; }
  bool trust_removed() override { return false; }
  void clear_follow_discovery() override {}
  bool close_session() override { return false; }
  std::optional<std::string> disconnect_session() override { return std::nullopt; }
  void clear_reconnect_holds() override {}
  Result<void> record_wifi_disconnect(const std::optional<protocol::PeerId>&,
                                      const std::optional<std::string>&) override {
    return {};
  }
  bool answer_pairing(const std::string&, bool) override { return false; }
  Result<core::WifiForgetOutcome> forget_wifi_peer(const std::string& endpoint) override {
    if (auto named = protocol::endpoint_peer(endpoint); named && named->environment == protocol::WifiEnvironment::lab)
      return fail(std::string(core::lab_trust_unavailable));
    return core::WifiForgetOutcome{};
  }
  asio::awaitable<void> shutdown() override { co_return; }

private:
  core::CoordinatorTrust trust_;
};

} // namespace

std::shared_ptr<const transport::Transport> bluetooth_transport(const core::CoordinatorTrust& trust) {
  return std::make_shared<const ble::BluetoothTransport>(
      platform::open_bluetooth_radio(), ble::bluetooth_worker({trust.store, unavailable_gatt_session()}));
}

std::shared_ptr<ble::GattSession> unavailable_gatt_session() { return std::make_shared<UnavailableGattSession>(); }

std::unique_ptr<core::WifiManager> idle_wifi_manager(const core::CoordinatorTrust& trust) {
  return std::make_unique<IdleWifiManager>(trust);
}

} // namespace tessaline::startup
