#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/ble/advertisement.hpp"

namespace tessaline::ble {

// How long a device stays listed without being heard, and how long its resolved identity is kept.
inline constexpr std::chrono::seconds device_horizon{1};
inline constexpr std::chrono::seconds identity_horizon{8};
// A name heard without the service counts only this soon after the service was last heard from that device.
inline constexpr std::chrono::seconds service_freshness{1};

// One device heard during discovery.
struct DiscoveredDevice {
  std::string name;                     // as the user reads it
  std::optional<std::string> stable_id; // "ble-id:" and the system's device identifier, in lower case
  SteadyTime last_seen{};
  std::optional<std::int16_t> last_rssi;
  SteadyTime last_rssi_at{};
  std::uint64_t address = 0;
  std::uint8_t address_type = unspecified_address_type;
  std::optional<CompactWake> compact_wake;
  std::optional<CompactPeer> compact_peer;
  bool operator==(const DiscoveredDevice&) const = default;
};

// "ble:" and the 48-bit address as 12 upper-case hexadecimal digits.
std::string address_key(std::uint64_t address);
// The stable identifier when known, else the address form.
std::string device_key(const DiscoveredDevice& device);
// A key names the device by its stable identifier or by its address.
bool matches_key(const DiscoveredDevice& device, std::string_view key);

// The devices heard in one discovery round, ordered by (address, address type), one entry per pair. Only
// devices that advertised the app's service recently are listed; the rest are remembered until they go stale.
class DeviceTable {
public:
  using Key = std::pair<std::uint64_t, std::uint8_t>;

  // Updates or inserts the device's entry: the listed entry when the device advertised the service within the
  // last second before this sighting (its name and compact data worked out again), else nothing.
  std::optional<DiscoveredDevice> merge_sighting(const AdvertisementSighting& sighting);
  // Forgets devices not heard since `now` - 1 s and identities not asked for since `now` - 8 s.
  void drop_stale(SteadyTime now);

  // The listed devices, in table order.
  std::vector<DiscoveredDevice> listed() const;
  bool empty() const;

  // The identity a device was resolved to before: nullopt when never tried (or forgotten), an empty optional
  // inside when resolving failed.
  std::optional<std::optional<std::string>> known_identity(const Key& key) const;
  void remember_identity(const Key& key, std::optional<std::string> stable_id, SteadyTime now);

private:
  struct Entry {
    DiscoveredDevice device;
    std::string raw_name;
    std::optional<SteadyTime> last_service_at;
    bool listed = false;
  };
  struct Identity {
    std::optional<std::string> stable_id;
    SteadyTime last_seen{};
  };

  std::map<Key, Entry> entries_;
  std::map<Key, Identity> identities_;
};

} // namespace tessaline::ble
