#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/core/coordinator_services.hpp"
#include "app/core/wifi_manager.hpp"
#include "app/records/device_entry.hpp"

// The receiver's pieces where this machine offers little. Each sits behind the coordinator's interface for it.
namespace tessaline::startup {

// A Wi-Fi manager that discovers nothing and never becomes ready; it hands the production trust to the cable.
// Without discovery there is nothing to list, connect, end or look for again, and a lab peer cannot be forgotten
// without the lab trust. Not final: a manager that differs in a few answers overrides only those.
class IdleWifiManager : public core::WifiManager {
public:
  explicit IdleWifiManager(const core::CoordinatorTrust& trust) : trust_(trust) {}

  std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth_devices) override;
  std::vector<records::DeviceEntry> lab_peers() override { return {}; }
  void offer_active_area(const protocol::ActiveArea&) override {}
  bool is_ready() override { return false; }
  bool wifi_available() override { return false; }
  bool access_denied() override { return false; }
  std::vector<core::WirelessTrustIdentity> wireless_identities() override;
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
  void session_ended(std::uint64_t) override {}
  void clear_reconnect_holds() override {}
  Result<void> record_wifi_disconnect(const std::optional<protocol::PeerId>&,
                                      const std::optional<std::string>&) override {
    return {};
  }
  bool answer_pairing(const std::string&, bool) override { return false; }
  Result<core::WifiForgetOutcome> forget_wifi_peer(const std::string& endpoint) override;
  asio::awaitable<void> shutdown() override;

private:
  core::CoordinatorTrust trust_;
};

std::unique_ptr<core::WifiManager> idle_wifi_manager(const core::CoordinatorTrust& trust);

} // namespace tessaline::startup
