#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

// A one-question query with our ID, class IN and the unicast-response bit clear, the name uncompressed.
// Nothing for a name that cannot be written: an empty label, a label over 63 bytes or a name over 255 bytes.
std::optional<std::vector<std::uint8_t>> encode_mdns_query(const DnsName& name, RecordType type);

} // namespace tessaline::discovery
