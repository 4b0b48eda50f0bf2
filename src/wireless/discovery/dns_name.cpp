#include "wireless/discovery/dns_name.hpp"

#include <algorithm>

namespace tessaline::discovery {

bool is_instance_of(const DnsName& name, const DnsName& service) {
  return name.labels.size() == service.labels.size() + 1 &&
         std::equal(service.labels.begin(), service.labels.end(), name.labels.begin() + 1);
}

std::string dns_name_text(const DnsName& name) {
  std::string text;
  for (const auto& label : name.labels) {
    if (!text.empty())
      text += '.';
    text += label;
  }
  return text;
}

} // namespace tessaline::discovery
