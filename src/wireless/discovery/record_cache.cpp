/*
 * Keeps a record cache within its lifetime and size bounds: entries go when they expire, and
 * pruning makes room in two stages when there are too many.
 */
#include "wireless/discovery/record_cache.hpp"

#include <set>

#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

namespace {

template <typename Map, typename Expiry> void erase_expired(Map& map, Instant now, Expiry expiry_of) {
  std::erase_if(map, [&](const auto& entry) { return expiry_of(entry.second) <= now; });
}

} // namespace

void prune_record_cache(RecordCache& cache) {
  std::set<DnsName> hosts;
  for (const auto& [instance, entry] : cache.srv)
    hosts.insert(entry.host);
  std::erase_if(cache.addresses, [&](const auto& entry) { return !hosts.contains(entry.first.host); });
  // Exactly 512 entries are allowed to stay; with 513 left after the first stage, the whole cache
  // is emptied and fills again from later records.
  if (cache.size() > record_cache_capacity)
    cache = RecordCache{};
}

void merge_record_cache(RecordCache& cache, const RecordCache& batch) {
  for (const auto& [key, value] : batch.ptr)
    cache.ptr.insert_or_assign(key, value);
  for (const auto& [key, value] : batch.srv)
    cache.srv.insert_or_assign(key, value);
  for (const auto& [key, value] : batch.txt)
    cache.txt.insert_or_assign(key, value);
  for (const auto& [key, value] : batch.addresses)
    cache.addresses.insert_or_assign(key, value);
  // Checked after the whole batch is in, so the cache may pass its capacity for a moment, and the
  // batch's own SRV entries count when hosts are kept.
  if (cache.size() > record_cache_capacity)
    prune_record_cache(cache);
}

void expire_record_cache(RecordCache& cache, Instant now) {
  erase_expired(cache.ptr, now, [](const Instant& expiry) { return expiry; });
  erase_expired(cache.srv, now, [](const SrvEntry& entry) { return entry.expiry; });
  erase_expired(cache.txt, now, [](const TxtEntry& entry) { return entry.expiry; });
  erase_expired(cache.addresses, now, [](const Instant& expiry) { return expiry; });
}

} // namespace tessaline::discovery
