#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/display_profile_steps.hpp"
#include "app/records/status_record.hpp"
#include "support/result.hpp"
#include "transport/core/transport.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::core {

// What the status shows of a trusted iPad; the peer's secrets stay in the trust store.
struct PairedPeer {
  protocol::PeerId peer_id{};
  std::string name;
  std::optional<std::string> endpoint; // the peer's own endpoint text, when it has one

  bool operator==(const PairedPeer&) const = default;
};

// The trust store's list of peers, in stored order.
class PeerDirectory {
public:
  virtual ~PeerDirectory() = default;
  virtual Result<std::vector<PairedPeer>> list_peers() = 0;
};

// The trust store's peers as the status shows them.
std::unique_ptr<PeerDirectory> trust_peer_directory(protocol::TrustStore& trust);

// The Wi-Fi manager's device lists: the discovered devices merged with the Bluetooth ones, and the trusted peers of
// its lab trust store (empty without one).
class WifiDeviceLists {
public:
  virtual ~WifiDeviceLists() = default;
  virtual std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth_devices) = 0;
  virtual std::vector<records::DeviceEntry> lab_peers() = 0;
};

// The id under which a trusted peer is listed: its own endpoint text, else its Wi-Fi endpoint.
std::string paired_device_id(const PairedPeer& peer);

// Publishes the discovered devices (the Wi-Fi manager's merged list, else the Bluetooth devices) and the paired
// devices (the trusted peers sorted by id, then the lab peers). The discovered list is stored even when the peers
// cannot be read; that error is then returned and the paired list stays as it was. A shown Wi-Fi device id that
// names a trusted peer is replaced by that peer's listed id.
Result<void> publish_paired_ipads(PeerDirectory& trust, WifiDeviceLists* wifi,
                                  std::span<const records::DeviceEntry> bluetooth_devices,
                                  records::SharedStatus& status);

// Forgets a removed tablet that was the remembered selection (also on the Bluetooth transport; its failure is only
// logged), then removes the tablets from config.toml and returns that result.
Result<void> clear_removed_tablet_selection(std::string& selected_tablet_id, const transport::Transport& bluetooth,
                                            std::span<const std::string> removed_ids, ConfigFiles& files);

} // namespace tessaline::core
