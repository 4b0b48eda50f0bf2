#pragma once

#include <compare>
#include <ostream>
#include <string>
#include <vector>

namespace tessaline::discovery {

// A DNS name as its labels, each a byte string. Names compare label by label, bytes as unsigned values and a
// shorter label or name first. Names read from multicast DNS messages are lower-cased in their ASCII letters, so
// a name written with capitals in a message equals its lower-case form.
struct DnsName {
  std::vector<std::string> labels;

  auto operator<=>(const DnsName&) const = default;
};

// True when `name` has exactly one label in front of the labels of `service`.
bool is_instance_of(const DnsName& name, const DnsName& service);

// The labels joined with "." for logs and tests; a label's bytes are shown as they are.
std::string dns_name_text(const DnsName& name);

inline void PrintTo(const DnsName& name, std::ostream* out) { *out << '"' << dns_name_text(name) << '"'; }

} // namespace tessaline::discovery
