/*
 * Encodes a single DNS question as a complete message, after checking that its name fits the wire
 * limits.
 */
#include "wireless/discovery/mdns_query.hpp"

namespace tessaline::discovery {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

} // namespace

std::optional<std::vector<std::uint8_t>> encode_mdns_query(const DnsName& name, RecordType type) {
  // Starts at 1 for the closing zero byte, and each label adds its length byte: labels "_tcp" and
  // "local" give 1 + 5 + 6 = 12.
  std::size_t name_length = 1;
  for (const auto& label : name.labels) {
    if (label.empty() || label.size() > max_label_length)
      return std::nullopt;
    name_length += label.size() + 1;
  }
  if (name_length > max_name_length)
    return std::nullopt;

  std::vector<std::uint8_t> message;
  message.reserve(12 + name_length + 4);
  put_u16(message, mdns_query_id);
  put_u16(message, 0); // standard query, no recursion
  put_u16(message, 1); // one question
  put_u16(message, 0);
  put_u16(message, 0);
  put_u16(message, 0);
  for (const auto& label : name.labels) {
    // The check above keeps the length at 63 or less, so its top two bits stay clear and it cannot
    // be read as a compression pointer.
    message.push_back(static_cast<std::uint8_t>(label.size()));
    message.insert(message.end(), label.begin(), label.end());
  }
  message.push_back(0);
  put_u16(message, static_cast<std::uint16_t>(type));
  put_u16(message, dns_class_in);
  return message;
}

} // namespace tessaline::discovery
