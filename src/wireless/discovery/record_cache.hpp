#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>

#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/record_expiry.hpp"
#include "wireless/discovery/service_txt.hpp"
#include "wireless/discovery/socket_address.hpp"

namespace tessaline::discovery {

struct SrvEntry {
  DnsName host;
  std::uint16_t port = 0;
  Instant expiry;

  bool operator==(const SrvEntry&) const = default;
};

struct TxtEntry {
  ServiceTxt txt;
  Instant expiry;

  bool operator==(const TxtEntry&) const = default;
};

// An address entry is known by its host, then family (IPv4 first), then address bytes.
struct AddressKey {
  DnsName host;
  IpAddress address;

  auto operator<=>(const AddressKey&) const = default;
};

// The records of one browsed service type, each kept only until its expiry. Storing under an existing key
// replaces the value and expiry. Its size is held at `record_cache_capacity` entries.
struct RecordCache {
  std::map<DnsName, Instant> ptr;  // instance name
  std::map<DnsName, SrvEntry> srv; // instance name
  std::map<DnsName, TxtEntry> txt; // instance name
  std::map<AddressKey, Instant> addresses;

  std::size_t size() const { return ptr.size() + srv.size() + txt.size() + addresses.size(); }
  bool operator==(const RecordCache&) const = default;
};

// Drops address entries of hosts that no SRV entry names; if that is not enough to get within capacity, drops
// everything.
void prune_record_cache(RecordCache& cache);

// Stores every entry of `batch` (PTR, SRV, TXT, then address entries) and prunes when over capacity.
void merge_record_cache(RecordCache& cache, const RecordCache& batch);

// Removes every entry whose expiry is at or before `now`.
void expire_record_cache(RecordCache& cache, Instant now);

} // namespace tessaline::discovery
