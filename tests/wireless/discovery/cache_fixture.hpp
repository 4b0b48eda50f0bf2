/*
 * Fills a RecordCache directly with entries for made-up instances, so cache tests need no encoded
 * messages. Expiries are given relative to one fixed instant.
 */
#pragma once

#include <chrono>
#include <string>

#include "wireless/discovery/record_cache.hpp"

namespace tessaline::discovery::testing {

using namespace std::chrono_literals;

// Well after the epoch, so a test can also name instants before it.
inline const Instant now = Instant{} + 1000s;

inline DnsName instance_name(const std::string& label) { return DnsName{{label, "_tessaline", "_udp", "local"}}; }
inline DnsName host_name(const std::string& label) { return DnsName{{label, "local"}}; }

inline ServiceTxt txt_with_id(std::uint8_t first_byte, std::optional<std::uint16_t> port = std::nullopt) {
  ServiceTxt txt;
  txt.model = "iPad14,5";
  txt.id[0] = first_byte;
  txt.port = port;
  return txt;
}

// The PTR, SRV and TXT entries of one instance, all expiring at `expiry`.
inline void add_instance(RecordCache& cache, const std::string& label, const std::string& host, std::uint16_t port,
                         Instant expiry, std::uint8_t id_byte = 1) {
  // Assigning by key replaces the entries of an earlier call with the same label. No host address
  // is added.
  cache.ptr[instance_name(label)] = expiry;
  cache.srv[instance_name(label)] = SrvEntry{host_name(host), port, expiry};
  cache.txt[instance_name(label)] = TxtEntry{txt_with_id(id_byte), expiry};
}

} // namespace tessaline::discovery::testing
