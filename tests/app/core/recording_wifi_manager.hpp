#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/coordinator_services.hpp"
#include "app/core/wifi_manager.hpp"
#include "app/startup/stand_ins.hpp"
#include "tests/app/core/coordinator_harness.hpp"

namespace tessaline::core::testing {

// What the recording manager reports, set by the test, and what the coordinator asked of it. The coordinator runs on
// the test's thread (virtual time), so no lock is needed.
struct WifiCalls {
  // Reported.
  bool available = true;
  bool access_denied = false;
  bool discovery_waiting = false; // a browser published something the coordinator has not taken yet
  bool preferred_connects = true; // whether connect_preferred starts a session
  std::optional<std::uint64_t> generation;

  // Asked.
  int discovery_takes = 0;
  int auto_connects = 0;
  std::vector<std::vector<records::DeviceEntry>> known_devices; // one entry per set_known_devices call
  std::vector<std::pair<std::string, std::vector<records::DeviceEntry>>> preferred;
  std::optional<channels::Sender<CoordinatorEvent>> events; // the coordinator's event channel, for session events
};

// A ready Wi-Fi manager that answers from WifiCalls and notes the schedule's calls; it offers no trust to the cable and
// otherwise answers as the idle manager does.
class RecordingWifiManager final : public startup::IdleWifiManager {
public:
  RecordingWifiManager(std::shared_ptr<WifiCalls> calls, const CoordinatorTrust& trust)
      : IdleWifiManager(trust), calls_(std::move(calls)) {}
  bool is_ready() override { return true; }
  bool wifi_available() override { return calls_->available; }
  bool access_denied() override { return calls_->access_denied; }
  std::vector<WirelessTrustIdentity> wireless_identities() override { return {}; }
  bool discovery_changed() override { return calls_->discovery_waiting; }
  void take_discovery() override {
    calls_->discovery_waiting = false;
    ++calls_->discovery_takes;
  }
  void set_known_devices(std::span<const records::DeviceEntry> devices) override {
    calls_->known_devices.emplace_back(devices.begin(), devices.end());
  }
  void auto_connect(const std::optional<protocol::PeerId>&) override { ++calls_->auto_connects; }
  bool connect_preferred(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) override {
    calls_->preferred.emplace_back(endpoint, std::vector<records::DeviceEntry>(bluetooth.begin(), bluetooth.end()));
    return calls_->preferred_connects;
  }
  bool has_session() override { return calls_->generation.has_value(); }
  std::optional<std::uint64_t> session_generation() override { return calls_->generation; }
  asio::awaitable<void> shutdown() override {
    calls_->events.reset();
    co_return;
  }

private:
  std::shared_ptr<WifiCalls> calls_;
};

// Gives the rig's coordinator the recording manager in place of the idle one; call before start().
inline std::shared_ptr<WifiCalls> use_recording_wifi(CoordinatorRig& rig) {
  auto calls = std::make_shared<WifiCalls>();
  auto earlier = std::move(rig.adjust_services);
  rig.adjust_services = [calls, earlier = std::move(earlier)](CoordinatorServices& services) {
    if (earlier)
      earlier(services);
    services.make_wifi_manager = [calls](const config::Config&, const CoordinatorTrust& trust,
                                         channels::Sender<CoordinatorEvent> events, const asio::any_io_executor&) {
      calls->events.emplace(std::move(events));
      return std::make_unique<RecordingWifiManager>(calls, trust);
    };
  };
  return calls;
}

} // namespace tessaline::core::testing
