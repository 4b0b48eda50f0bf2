#include "app/wifi/device_matching.hpp"

#include <algorithm>

namespace tessaline::wifi {
namespace {

using discovery::DiscoveredService;
using records::DeviceEntry;

template <typename Matches>
std::optional<std::size_t> only_match(std::span<const DeviceEntry> bluetooth, Matches&& matches) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < bluetooth.size(); ++i) {
    if (!matches(bluetooth[i]))
      continue;
    if (found)
      return std::nullopt;
    found = i;
  }
  return found;
}

std::optional<protocol::StoredPeer> trusted_peer(protocol::TrustStore& trust, const protocol::PeerId& id) {
  auto peer = trust.peer(id);
  return peer ? *peer : std::nullopt;
}

void remove_rows(std::vector<DeviceEntry>& rows, const std::string& id) {
  std::erase_if(rows, [&](const DeviceEntry& row) { return row.id == id; });
}

} // namespace

std::optional<std::string> unique_bluetooth_match(const protocol::PeerId& peer_id,
                                                  std::span<const protocol::StoredPeer> peers,
                                                  std::span<const DeviceEntry> bluetooth) {
  const std::uint32_t full = short_id(peer_id);
  const std::uint16_t compact = compact_short_id(peer_id);
  const auto sharing = [&](auto key_of, auto key) {
    return std::count_if(peers.begin(), peers.end(), [&](const auto& peer) { return key_of(peer.peer_id) == key; });
  };
  if (sharing(short_id, full) != 1)
    return std::nullopt;
  const bool compact_unique = sharing(compact_short_id, compact) == 1;
  auto found = only_match(bluetooth, [&](const DeviceEntry& row) {
    return row.short_id == full || (compact_unique && row.compact_short_id == compact);
  });
  if (!found)
    return std::nullopt;
  return bluetooth[*found].id;
}

std::optional<std::string> bluetooth_twin_for_endpoint(std::string_view text, protocol::TrustStore& production,
                                                       std::span<const DeviceEntry> bluetooth) {
  auto named = protocol::endpoint_peer(text);
  if (!named || named->environment != protocol::WifiEnvironment::production)
    return std::nullopt;
  auto peers = production.peers();
  if (!peers)
    return std::nullopt;
  auto peer = std::find_if(peers->begin(), peers->end(),
                           [&](const protocol::StoredPeer& p) { return p.peer_id == named->peer_id; });
  if (peer == peers->end())
    return std::nullopt;
  if (peer->endpoint)
    return peer->endpoint;
  return unique_bluetooth_match(peer->peer_id, *peers, bluetooth);
}

std::optional<DeviceEntry> matching_bluetooth_device(const DiscoveredService& service,
                                                     std::span<const DiscoveredService> services,
                                                     const TrustDomains& domains,
                                                     std::span<const DeviceEntry> bluetooth) {
  const bool lab_exists = domains.lab_exists();
  if (in_lab_domain(service, lab_exists))
    return std::nullopt;
  protocol::TrustStore& trust = *domains.production;
  if (auto peer = trusted_peer(trust, service.id); peer && peer->endpoint) {
    auto named = std::find_if(bluetooth.begin(), bluetooth.end(),
                              [&](const DeviceEntry& row) { return row.id == *peer->endpoint; });
    if (named != bluetooth.end())
      return *named;
  }

  const std::uint32_t full = short_id(service.id);
  const std::uint16_t compact = compact_short_id(service.id);
  const auto discovered_sharing = [&](auto key_of, auto key) {
    return std::count_if(services.begin(), services.end(), [&](const DiscoveredService& other) {
      return !in_lab_domain(other, lab_exists) && key_of(other.id) == key;
    });
  };
  if (discovered_sharing(short_id, full) != 1)
    return std::nullopt;
  const bool compact_unique = discovered_sharing(compact_short_id, compact) == 1;
  auto found = only_match(bluetooth, [&](const DeviceEntry& row) {
    if (row.short_id == full)
      return true;
    if (!compact_unique || row.compact_short_id != compact)
      return false;
    auto peers = trust.peers();
    if (!peers)
      return false;
    return std::none_of(peers->begin(), peers->end(), [&](const protocol::StoredPeer& peer) {
      return peer.peer_id != service.id && compact_short_id(peer.peer_id) == compact;
    });
  });
  if (!found)
    return std::nullopt;
  return bluetooth[*found];
}

std::vector<DeviceEntry> device_list(std::span<const DeviceEntry> bluetooth,
                                     std::span<const DiscoveredService> services, const TrustDomains& domains,
                                     const std::optional<DeviceEntry>& usb_row) {
  std::vector<DeviceEntry> rows;
  for (const DeviceEntry& row : bluetooth)
    if (std::none_of(rows.begin(), rows.end(), [&](const DeviceEntry& kept) { return kept.id == row.id; }))
      rows.push_back(row);

  auto peers = domains.production->peers();
  const std::vector<protocol::StoredPeer> production_peers =
      peers ? std::move(*peers) : std::vector<protocol::StoredPeer>{};
  for (const protocol::StoredPeer& peer : production_peers) {
    auto bluetooth_id = unique_bluetooth_match(peer.peer_id, production_peers, bluetooth);
    if (!bluetooth_id)
      continue;
    const std::string text = peer.endpoint.value_or(protocol::wifi_endpoint(peer.peer_id));
    const auto has_row = [&](const std::string& id) {
      return std::any_of(rows.begin(), rows.end(), [&](const DeviceEntry& row) { return row.id == id; });
    };
    if (text != *bluetooth_id && has_row(text))
      continue;
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const DeviceEntry& r) { return r.id == *bluetooth_id && !r.trusted; });
    if (row == rows.end())
      continue;
    row->id = text;
    row->trusted = true;
    row->name = peer.name;
  }

  for (const DiscoveredService& service : services) {
    protocol::TrustStore& trust = domains.store_for(service);
    const auto peer = trusted_peer(trust, service.id);
    const auto twin = matching_bluetooth_device(service, services, domains, bluetooth);
    if (twin)
      remove_rows(rows, twin->id);
    std::string id;
    if (peer)
      id = peer->endpoint.value_or(session_endpoint(service));
    else
      id = twin ? twin->id : session_endpoint(service);
    remove_rows(rows, id);

    bool busy = false;
    if (service.presence && service.presence->busy) {
      auto pc = pc_short_id(trust);
      busy = !pc || service.presence->owner != *pc;
    }
    rows.push_back(DeviceEntry{std::move(id), service_display_name(service), std::nullopt, peer.has_value(),
                               short_id(service.id), std::nullopt, busy, false});
  }

  if (usb_row && usb_row->wired) {
    remove_rows(rows, usb_row->id);
    rows.push_back(*usb_row);
  }
  return rows;
}

} // namespace tessaline::wifi
