#include "wireless/discovery/dns_name_reader.hpp"

#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

std::optional<DnsName> read_dns_name(std::span<const std::uint8_t> message, std::size_t& position) {
  DnsName name;
  std::size_t at = position;
  std::optional<std::size_t> after_first_pointer;
  std::size_t steps = 0;
  std::size_t total_length = 1; // the final zero
  while (true) {
    if (at >= message.size())
      return std::nullopt;
    const std::uint8_t length = message[at];
    if (length >= 0xc0) {
      if (at + 1 >= message.size())
        return std::nullopt;
      const std::size_t target = (std::size_t{length & 0x3fu} << 8) | message[at + 1];
      // Only backward pointers. A pointer behind a label can still lead back to itself; such a loop ends at
      // the length total or the step limit.
      if (target >= at)
        return std::nullopt;
      if (!after_first_pointer)
        after_first_pointer = at + 2;
      if (++steps >= max_name_steps)
        return std::nullopt;
      at = target;
      continue;
    }
    if (length >= 0x40)
      return std::nullopt;
    if (length == 0) {
      position = after_first_pointer.value_or(at + 1);
      return name;
    }
    total_length += std::size_t{length} + 1;
    if (total_length > max_name_length)
      return std::nullopt;
    if (message.size() - (at + 1) < length)
      return std::nullopt;
    std::string label(reinterpret_cast<const char*>(message.data() + at + 1), length);
    for (char& c : label)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    name.labels.push_back(std::move(label));
    if (++steps >= max_name_steps)
      return std::nullopt;
    at += std::size_t{length} + 1;
  }
}

} // namespace tessaline::discovery
