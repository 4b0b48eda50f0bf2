#include "transport/ble/device_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tessaline::ble {

namespace {

// The name and compact data follow the last name heard. Forms A and B each keep their data while the device
// switches between them (an app alternates them between advertisement and scan response); a plain name drops both.
void recompute_identity(DiscoveredDevice& device, const std::string& raw_name) {
  if (auto peer = decode_compact_peer(raw_name)) {
    device.compact_peer = *peer;
    device.name = compact_peer_display_name(*peer);
    return;
  }
  if (auto wake = decode_compact_wake(raw_name)) {
    device.compact_wake = *wake;
    // The wake token says nothing of the model: a model name already known from form A stays.
    if (!device.compact_peer)
      device.name = "iPad";
    return;
  }
  device.compact_peer.reset();
  device.compact_wake.reset();
  device.name = normalize_display_name(raw_name);
}

} // namespace

std::string address_key(std::uint64_t address) { return fmt::format("ble:{:012X}", address & 0xFFFF'FFFF'FFFFULL); }

std::string device_key(const DiscoveredDevice& device) {
  return device.stable_id ? *device.stable_id : address_key(device.address);
}

bool matches_key(const DiscoveredDevice& device, std::string_view key) {
  return (device.stable_id && *device.stable_id == key) || address_key(device.address) == key;
}

std::optional<DiscoveredDevice> DeviceTable::merge_sighting(const AdvertisementSighting& sighting) {
  const Key key{sighting.address, sighting.address_type};
  auto [found, inserted] = entries_.try_emplace(key);
  Entry& entry = found->second;
  if (inserted) {
    entry.device.address = sighting.address;
    entry.device.address_type = sighting.address_type;
    entry.device.last_seen = sighting.seen_at;
    entry.device.name = "iPad";
  }
  if (sighting.advertises_service)
    entry.last_service_at = sighting.seen_at;
  if (!sighting.local_name.empty()) {
    entry.raw_name = sighting.local_name;
    entry.device.last_seen = sighting.seen_at;
  }
  entry.device.last_rssi = sighting.rssi;
  entry.device.last_rssi_at = sighting.seen_at;
  if (!entry.last_service_at || *entry.last_service_at < sighting.seen_at - service_freshness)
    return std::nullopt;
  recompute_identity(entry.device, entry.raw_name);
  if (auto identity = identities_.find(key); identity != identities_.end()) {
    identity->second.last_seen = sighting.seen_at;
    entry.device.stable_id = identity->second.stable_id;
  }
  entry.listed = true;
  return entry.device;
}

void DeviceTable::drop_stale(SteadyTime now) {
  // A device is heard when it names itself or when it lists the service: either keeps it.
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& entry = item.second;
    const SteadyTime heard = std::max(entry.device.last_seen, entry.last_service_at.value_or(SteadyTime{}));
    return heard < now - device_horizon;
  });
  std::erase_if(identities_, [&](const auto& item) { return item.second.last_seen < now - identity_horizon; });
}

std::vector<DiscoveredDevice> DeviceTable::listed() const {
  std::vector<DiscoveredDevice> devices;
  for (const auto& [key, entry] : entries_)
    if (entry.listed)
      devices.push_back(entry.device);
  return devices;
}

bool DeviceTable::empty() const {
  return std::none_of(entries_.begin(), entries_.end(), [](const auto& item) { return item.second.listed; });
}

std::optional<std::optional<std::string>> DeviceTable::known_identity(const Key& key) const {
  auto found = identities_.find(key);
  if (found == identities_.end())
    return std::nullopt;
  return found->second.stable_id;
}

void DeviceTable::remember_identity(const Key& key, std::optional<std::string> stable_id, SteadyTime now) {
  identities_[key] = Identity{stable_id, now};
  if (auto found = entries_.find(key); found != entries_.end())
    found->second.device.stable_id = std::move(stable_id);
}

} // namespace tessaline::ble
