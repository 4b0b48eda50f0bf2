#include "app/core/paired_ipads.hpp"

#include <algorithm>
#include <tuple>

#include <spdlog/spdlog.h>

#include "transport/protocol/wifi_environment.hpp"

namespace tessaline::core {
namespace {

records::DeviceEntry paired_row(const PairedPeer& peer) {
  records::DeviceEntry row;
  row.id = paired_device_id(peer);
  row.name = peer.name;
  row.trusted = true;
  return row;
}

class TrustPeers final : public PeerDirectory {
public:
  explicit TrustPeers(protocol::TrustStore& trust) : trust_(trust) {}
  Result<std::vector<PairedPeer>> list_peers() override {
    auto peers = TRY(trust_.peers());
    std::vector<PairedPeer> listed;
    listed.reserve(peers.size());
    for (const auto& peer : peers)
      listed.push_back(PairedPeer{peer.peer_id, peer.name, peer.endpoint});
    return listed;
  }

private:
  protocol::TrustStore& trust_;
};

} // namespace

std::unique_ptr<PeerDirectory> trust_peer_directory(protocol::TrustStore& trust) {
  return std::make_unique<TrustPeers>(trust);
}

std::string paired_device_id(const PairedPeer& peer) {
  return peer.endpoint.value_or(protocol::wifi_endpoint(peer.peer_id));
}

Result<void> publish_paired_ipads(PeerDirectory& trust, WifiDeviceLists* wifi,
                                  std::span<const records::DeviceEntry> bluetooth_devices,
                                  records::SharedStatus& status) {
  auto peers = trust.list_peers();
  std::vector<records::DeviceEntry> discovered =
      wifi != nullptr ? wifi->device_list(bluetooth_devices)
                      : std::vector<records::DeviceEntry>(bluetooth_devices.begin(), bluetooth_devices.end());
  std::vector<records::DeviceEntry> lab = wifi != nullptr ? wifi->lab_peers() : std::vector<records::DeviceEntry>{};

  auto locked = records::lock_status(status);
  if (!locked)
    return std::unexpected(locked.error());
  records::StatusRecord& record = **locked;
  record.discovered_devices = std::move(discovered);
  if (!peers)
    return std::unexpected(peers.error());

  if (record.wireless_device_id) {
    auto shown = protocol::endpoint_peer(*record.wireless_device_id);
    if (shown && shown->environment == protocol::WifiEnvironment::production) {
      auto peer =
          std::find_if(peers->begin(), peers->end(), [&](const auto& p) { return p.peer_id == shown->peer_id; });
      if (peer != peers->end())
        record.wireless_device_id = paired_device_id(*peer);
    }
  }

  std::vector<records::DeviceEntry> paired;
  paired.reserve(peers->size() + lab.size());
  for (const auto& peer : *peers)
    paired.push_back(paired_row(peer));
  // Stable, so peers listed under one id keep the store's order.
  std::stable_sort(paired.begin(), paired.end(), [](const records::DeviceEntry& a, const records::DeviceEntry& b) {
    return std::tie(a.id, a.name) < std::tie(b.id, b.name);
  });
  paired.insert(paired.end(), lab.begin(), lab.end());
  record.paired_devices = std::move(paired);
  return {};
}

Result<void> clear_removed_tablet_selection(std::string& selected_tablet_id, const transport::Transport& bluetooth,
                                            std::span<const std::string> removed_ids, ConfigFiles& files) {
  if (std::find(removed_ids.begin(), removed_ids.end(), selected_tablet_id) != removed_ids.end()) {
    selected_tablet_id.clear();
    if (auto cleared = bluetooth.clear_device_selection(); !cleared)
      spdlog::warn("[bluetooth] could not clear removed tablet selection: {}", cleared.error().message());
  }
  return files.forget_tablets_in_config(removed_ids);
}

} // namespace tessaline::core
