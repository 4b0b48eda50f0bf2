#pragma once

#include <cstdint>
#include <span>

#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/record_cache.hpp"
#include "wireless/discovery/record_expiry.hpp"

namespace tessaline::discovery {

// Reads one received message and stores the records of `service` it carries: PTR records naming its instances,
// their SRV and TXT records, and A and AAAA records of hosts in "local". Anything foreign, malformed or over the
// bounds ends the reading quietly; records stored before that point stay. At most 512 records are looked at and
// none is stored once the cache holds 512 entries.
void ingest_mdns_response(RecordCache& cache, std::span<const std::uint8_t> message, const DnsName& service,
                          Instant now);

} // namespace tessaline::discovery
