#pragma once

#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/record_cache.hpp"

// What every way of learning about an iPad may put in a record cache, whoever sent the records.
namespace tessaline::fuzz {

inline bool in_local_domain(const discovery::DnsName& name) {
  return !name.labels.empty() && name.labels.back() == "local";
}

// A name as both readers hand it out: labels of 1 to 63 bytes, at most 255 bytes on the wire, ASCII letters in
// lower case.
inline bool well_formed_name(const discovery::DnsName& name) {
  std::size_t wire = 1;
  for (const auto& label : name.labels) {
    if (label.empty() || label.size() > discovery::max_label_length)
      return false;
    for (const char c : label)
      if (c >= 'A' && c <= 'Z')
        return false;
    wire += label.size() + 1;
  }
  return wire <= discovery::max_name_length;
}

// Instances of the browsed type, hosts in "local", every name well formed.
inline bool keeps_discovery_rules(const discovery::RecordCache& cache, const discovery::DnsName& service) {
  const auto instance = [&](const discovery::DnsName& name) {
    return discovery::is_instance_of(name, service) && well_formed_name(name);
  };
  const auto host = [](const discovery::DnsName& name) { return in_local_domain(name) && well_formed_name(name); };
  for (const auto& [name, expiry] : cache.ptr)
    if (!instance(name))
      return false;
  for (const auto& [name, srv] : cache.srv)
    if (!instance(name) || !host(srv.host))
      return false;
  for (const auto& [name, txt] : cache.txt)
    if (!instance(name))
      return false;
  for (const auto& [key, expiry] : cache.addresses)
    if (!host(key.host))
      return false;
  return true;
}

} // namespace tessaline::fuzz
