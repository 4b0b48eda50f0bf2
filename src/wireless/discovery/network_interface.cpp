/*
 * Reduces the system's adapter list to the sorted local addresses that discovery can run on. Unfit
 * adapters and addresses are filtered out first; IPv4 addresses go straight into the result, while
 * IPv6 ones compete in a map until every adapter has been read, because only one may stay per
 * interface index.
 */
#include "wireless/discovery/network_interface.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace tessaline::discovery {

namespace {

bool usable_adapter(const platform::NetworkAdapter& adapter) {
  return adapter.up && adapter.multicast && adapter.kind == platform::AdapterKind::other;
}

// Neither unspecified nor loopback: an address other hosts can answer to.
bool usable_address(const IpAddress& address) { return !is_unspecified(address) && !is_loopback(address); }

} // namespace

std::vector<NetworkInterface> select_network_interfaces(std::span<const platform::NetworkAdapter> adapters) {
  std::vector<NetworkInterface> records;
  std::map<std::uint32_t, NetworkInterface> ipv6_by_index;
  for (const auto& adapter : adapters) {
    if (!usable_adapter(adapter))
      continue;
    for (const auto& entry : adapter.addresses) {
      if (!entry.preferred)
        continue;
      if (entry.family == platform::AdapterAddressFamily::ipv4) {
        // An IPv4 address sits in the first 4 of the entry's bytes.
        const auto address = IpAddress::v4(std::span<const std::uint8_t, 4>(entry.bytes.data(), 4));
        if (usable_address(address))
          records.push_back({SocketAddress::v4(address, 0), entry.prefix_len, adapter.if_index, adapter.ipv6_if_index});
        continue;
      }
      const auto address = IpAddress::v6(entry.bytes);
      if (adapter.ipv6_if_index == 0 || !usable_address(address))
        continue;
      const bool link_local = is_ipv6_link_local(address);
      // The link-local address is what multicast DNS on the link is sent from and answered to, so it wins over
      // any other address of the same index.
      const auto existing = ipv6_by_index.find(adapter.ipv6_if_index);
      // A link-local address replaces whatever is there, while another address is taken only into
      // an empty slot: a global address, then a link-local one, then a second global one leaves
      // the link-local one.
      if (existing != ipv6_by_index.end() && !link_local)
        continue;
      const NetworkInterface record{SocketAddress::v6(address, 0, 0, link_local ? adapter.ipv6_if_index : 0),
                                    entry.prefix_len, adapter.ipv6_if_index, adapter.ipv6_if_index};
      ipv6_by_index.insert_or_assign(adapter.ipv6_if_index, record);
    }
  }
  for (const auto& [index, record] : ipv6_by_index)
    records.push_back(record);
  // `std::unique` drops only neighbours that are equal, so the sort has to come first. Equality
  // covers every field, so one address listed under two interface indices stays as two records.
  std::stable_sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

Result<std::vector<NetworkInterface>> list_network_interfaces() {
  const auto adapters = TRY(platform::list_network_adapters());
  return select_network_interfaces(adapters);
}

std::string debug_string(const NetworkInterface& interface) {
  return fmt::format("NetworkInterface {{ {}/{}, index {}, IPv6 index {} }}", to_string(interface.local_addr),
                     interface.prefix_len, interface.if_index, interface.ipv6_if_index);
}

} // namespace tessaline::discovery
