#include "app/startup/stand_ins.hpp"

#include <array>
#include <utility>

#include "app/records/device_entry.hpp"
#include "platform/bluetooth_radio.hpp"
#include "support/channels/queue.hpp"
#include "transport/ble/bluetooth_transport.hpp"
#include "transport/ble/worker_loop.hpp"

namespace tessaline::startup {
namespace {

using transport::TransportResult;

class UnavailableGattSession final : public ble::GattSession {
public:
  asio::awaitable<TransportResult<void>> run(ble::GattSessionRequest, ble::WorkerContext&) override {
    co_return transport::transport_error("Bluetooth LE sessions are not available in this receiver");
  }
};

class IdleWifiManager final : public core::WifiManager {
public:
  std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth_devices) override {
    return {bluetooth_devices.begin(), bluetooth_devices.end()};
  }
  std::vector<records::DeviceEntry> lab_peers() override { return {}; }
  void offer_active_area(const protocol::ActiveArea&) override {}
  bool is_ready() override { return false; }
  void periodic_step() override {}
  void upkeep() override {}
  void set_known_devices(std::span<const records::DeviceEntry>, std::optional<protocol::PeerId>) override {}
  void clear_selection_flag() override {}
  asio::awaitable<void> shutdown() override { co_return; }
};

} // namespace

std::shared_ptr<const transport::Transport> bluetooth_transport(const core::CoordinatorTrust& trust) {
  return std::make_shared<const ble::BluetoothTransport>(
      platform::open_bluetooth_radio(), ble::bluetooth_worker({trust.store, unavailable_gatt_session()}));
}

std::shared_ptr<ble::GattSession> unavailable_gatt_session() { return std::make_shared<UnavailableGattSession>(); }

std::unique_ptr<core::WifiManager> idle_wifi_manager() { return std::make_unique<IdleWifiManager>(); }

} // namespace tessaline::startup
