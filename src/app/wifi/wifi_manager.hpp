#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/wifi_manager.hpp"
#include "app/core/wifi_session_messages.hpp"
#include "app/wifi/lab_domain.hpp"
#include "app/wifi/reconnect_holds.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "wireless/dns_sd_browser_task.hpp"
#include "wireless/wifi_domain.hpp"
#include "wireless/wifi_session_start.hpp"
#include "wireless/wireless_identity.hpp"

// The receiver's owner of everything Wi-Fi above the datagram link: both trust domains, one browser per domain,
// the discovered iPads, at most one session and the reconnect holds. It lives on the coordinator's task; the
// browser and session tasks meet it only through their channels and the session's trust-commit lock.
namespace tessaline::wifi {

// Starts the browser task of one service type.
using BrowserSpawner = std::function<wireless::BrowserHandle(const std::string& service_type)>;

struct WifiManagerParts {
  std::shared_ptr<protocol::TrustStore> trust; // production
  bool persistent = true;                      // false: production trust lasts only for this run
  // Without it no production iPad can be connected; the lab domain still can.
  std::optional<wireless::WirelessIdentity> identity;
  std::optional<LabDomain> lab; // present only when direct-trust-lab.dat loaded with an identity
  BrowserSpawner spawn_browser;
  wireless::WifiSessionSpawner spawn_session;
  const Clock* clock = &system_clock();
};

class WifiManager final : public core::WifiManager {
public:
  // Starts the production browser, then the lab one when there is a lab domain.
  explicit WifiManager(WifiManagerParts parts);
  ~WifiManager() override;

  // WifiDeviceLists and the overlay.
  std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth) override;
  std::vector<records::DeviceEntry> lab_peers() override;
  void offer_active_area(const protocol::ActiveArea& area) override;

  bool is_ready() override { return true; }
  bool wifi_available() override;
  bool access_denied() override { return access_denied_; }
  std::vector<core::WirelessTrustIdentity> wireless_identities() override;

  bool discovery_changed() override;
  void take_discovery() override;
  void refresh_discovery() override;
  void signal_browsers() override;
  void set_known_devices(std::span<const records::DeviceEntry> devices) override;

  void auto_connect(const std::optional<protocol::PeerId>& requested) override;
  bool connect_endpoint(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) override;
  bool connect_preferred(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) override;
  std::optional<std::string> bluetooth_twin_for_endpoint(const std::string& endpoint,
                                                         std::span<const records::DeviceEntry> bluetooth) override;

  bool has_session() override { return session_.has_value(); }
  std::optional<std::uint64_t> session_generation() override;
  std::optional<std::string> session_endpoint() override;
  bool trust_removed() override;
  void clear_follow_discovery() override { follow_discovery_ = false; }
  bool close_session() override;
  std::optional<std::string> disconnect_session() override;
  void session_ended(std::uint64_t generation) override;
  void clear_reconnect_holds() override { holds_.clear(); }
  Result<void> record_wifi_disconnect(const std::optional<protocol::PeerId>& peer_id,
                                      const std::optional<std::string>& endpoint) override;
  bool answer_pairing(const std::string& attempt_id, bool accept) override;
  Result<core::WifiForgetOutcome> forget_wifi_peer(const std::string& endpoint) override;

  // Ends the session (and waits until its tasks, and those of sessions ended before, are gone), then the browsers.
  asio::awaitable<void> shutdown() override;

  // What the coordinator's lists and the tests read.
  const std::vector<discovery::DiscoveredService>& services() const { return services_; }
  bool follows_discovery() const { return follow_discovery_; }
  bool has_lab_domain() const { return lab_.has_value(); }
  std::uint64_t generation() const { return generation_; }

private:
  struct Session {
    discovery::DiscoveredService service;
    std::string endpoint;
    std::optional<std::string> bluetooth_twin;
    channels::Sender<wireless::SessionCommand> commands;
    std::shared_ptr<wireless::TrustCommitLock> trust_commit;
    std::uint64_t generation = 0;
    wireless::WifiStartMode start_mode = wireless::WifiStartMode::ForEndpoint;
    channels::WatchReceiver<bool> tasks_ended; // true once the session's task and relay have both ended
  };
  struct Lab {
    std::shared_ptr<protocol::TrustStore> trust;
    wireless::WirelessIdentity identity;
  };

  TrustDomains domains() const;
  bool lab_of(const discovery::DiscoveredService& service) const;
  std::optional<discovery::DiscoveredService> find_service_by_endpoint(const std::string& endpoint,
                                                                       std::span<const records::DeviceEntry> bluetooth);
  bool start_session(discovery::DiscoveredService service, std::string endpoint,
                     std::optional<std::string> bluetooth_twin, wireless::WifiStartMode mode);
  // Takes the session out; it is told CloseSession first when `tell` is set.
  std::optional<Session> end_session(bool tell);
  void follow_session();
  Result<void> remove_peer_under_session(Session& session, protocol::TrustStore& trust);

  std::shared_ptr<protocol::TrustStore> trust_;
  bool persistent_ = true;
  std::optional<wireless::WirelessIdentity> identity_;
  const Clock& clock_;
  wireless::WifiSessionSpawner spawn_session_;
  std::optional<Lab> lab_;
  // Production first, then lab; both are gone after shutdown.
  std::optional<wireless::BrowserHandle> production_browser_;
  std::optional<wireless::BrowserHandle> lab_browser_;

  std::vector<discovery::DiscoveredService> services_;
  bool access_denied_ = false;
  std::optional<records::DeviceEntry> usb_row_;
  std::vector<records::DeviceEntry> bluetooth_;
  std::optional<Session> session_;
  // Sessions already ended here whose tasks may still be closing their link; shutdown waits for them too.
  std::vector<channels::WatchReceiver<bool>> ending_;
  bool follow_discovery_ = false;
  std::uint64_t generation_ = 0;
  ReconnectHolds holds_;
};

} // namespace tessaline::wifi
