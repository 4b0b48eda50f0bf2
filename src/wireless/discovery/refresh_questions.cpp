/*
 * Walks the cached PTR instances and works out which of their dependent records need asking for
 * again. An instance without an SRV entry yields no address questions, because that entry is what
 * names the host.
 */
#include "wireless/discovery/refresh_questions.hpp"

namespace tessaline::discovery {

namespace {

// Whether the host has an address entry of `family` that outlives the threshold.
bool has_fresh_address(const RecordCache& cache, const DnsName& host, IpFamily family, Instant threshold) {
  // All-zero bytes sort before any other address of the family, so lower_bound lands on the host's
  // first entry of it.
  IpAddress lowest;
  lowest.family = family;
  for (auto it = cache.addresses.lower_bound(AddressKey{host, lowest});
       it != cache.addresses.end() && it->first.host == host && it->first.address.family == family; ++it)
    if (it->second > threshold)
      return true;
  return false;
}

} // namespace

void collect_refresh_questions(const RecordCache& cache, Instant threshold, QuestionSet& questions) {
  std::size_t instances = 0;
  for (const auto& [instance, expiry] : cache.ptr) {
    // The count is taken before any lookup, so instances that need no question use up the limit
    // too.
    if (instances++ == max_refreshed_instances)
      break;
    const auto txt = cache.txt.find(instance);
    if (txt == cache.txt.end() || txt->second.expiry <= threshold)
      questions.insert({instance, RecordType::txt});
    const auto srv = cache.srv.find(instance);
    if (srv == cache.srv.end()) {
      questions.insert({instance, RecordType::srv});
      continue;
    }
    if (srv->second.expiry <= threshold)
      questions.insert({instance, RecordType::srv});
    const auto& host = srv->second.host;
    if (!has_fresh_address(cache, host, IpFamily::ipv4, threshold))
      questions.insert({host, RecordType::a});
    if (!has_fresh_address(cache, host, IpFamily::ipv6, threshold))
      questions.insert({host, RecordType::aaaa});
  }
}

} // namespace tessaline::discovery
