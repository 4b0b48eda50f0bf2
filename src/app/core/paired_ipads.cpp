#include "app/core/paired_ipads.hpp"

#include <algorithm>
#include <tuple>

#include <spdlog/spdlog.h>

#include "support/hex.hpp"

namespace tessaline::core {
namespace {

constexpr std::string_view kWifiPrefix = "wifi:";

// "wifi:" and exactly 32 hexadecimal digits of either case.
std::optional<protocol::PeerId> wifi_peer_id(std::string_view text) {
  if (!text.starts_with(kWifiPrefix))
    return std::nullopt;
  text.remove_prefix(kWifiPrefix.size());
  protocol::PeerId id{};
  if (text.size() != id.size() * 2)
    return std::nullopt;
  auto bytes = hex_decode(text);
  if (!bytes)
    return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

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

std::string wifi_endpoint(const protocol::PeerId& peer_id) { return std::string(kWifiPrefix) + hex_encode(peer_id); }

std::string paired_device_id(const PairedPeer& peer) { return peer.endpoint.value_or(wifi_endpoint(peer.peer_id)); }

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
    if (auto shown = wifi_peer_id(*record.wireless_device_id)) {
      auto peer = std::find_if(peers->begin(), peers->end(), [&](const auto& p) { return p.peer_id == *shown; });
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
