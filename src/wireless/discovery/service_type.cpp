#include "wireless/discovery/service_type.hpp"

#include <algorithm>

namespace tessaline::discovery {

namespace {

bool is_service_label(std::string_view label) {
  if (label.size() < 2 || label.size() > 63 || label.front() != '_')
    return false;
  return std::all_of(label.begin() + 1, label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

} // namespace

Result<DnsName> validate_service_type(std::string_view text) {
  const auto dot = text.find('.');
  // Exactly two pieces: one dot, and the second piece is the protocol label itself (so neither a trailing dot nor
  // an appended ".local" passes).
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos)
    return fail("expected a DNS-SD UDP service type");
  const auto service = text.substr(0, dot);
  const auto protocol = text.substr(dot + 1);
  if (!is_service_label(service) || protocol != "_udp")
    return fail("expected a DNS-SD UDP service type");
  return DnsName{{std::string(service), "_udp", "local"}};
}

} // namespace tessaline::discovery
