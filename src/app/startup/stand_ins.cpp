#include "app/startup/stand_ins.hpp"

#include <array>
#include <utility>

#include "app/records/device_entry.hpp"
#include "support/channels/queue.hpp"

namespace tessaline::startup {
namespace {

using transport::TransportResult;

class NoRadioTransport final : public transport::Transport {
public:
  asio::awaitable<TransportResult<void>> start() const override {
    co_return transport::transport_error("no Bluetooth radio");
  }
  asio::awaitable<TransportResult<void>> resume() const override {
    co_return transport::transport_error("no Bluetooth radio");
  }
  asio::awaitable<void> stop() const override { co_return; }
  transport::LiveSession live_session() const override { return {}; }
  void set_event_sink(transport::SharedEventSink) const override {}
  TransportResult<void> confirm_pairing(std::string) const override {
    return transport::transport_error("no active Bluetooth session");
  }
  TransportResult<void> cancel_pairing(std::string) const override {
    return transport::transport_error("no active Bluetooth session");
  }
  TransportResult<void> publish_active_area(protocol::ActiveArea) const override {
    return transport::transport_error("no iPad overlay session is active");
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

std::shared_ptr<const transport::Transport> no_radio_bluetooth_transport() {
  return std::make_shared<const NoRadioTransport>();
}

std::unique_ptr<core::WifiManager> idle_wifi_manager() { return std::make_unique<IdleWifiManager>(); }

} // namespace tessaline::startup
