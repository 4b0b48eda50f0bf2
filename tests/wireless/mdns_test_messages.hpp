#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/wireless/discovery/message_builder.hpp"

namespace tessaline::wireless::testing {

// An iPad's full answer as a responder sends it: PTR, SRV, TXT and A records of one instance of `service` (its
// first label, e.g. "_tessaline"), announcing 10.0.0.9 and the TXT id whose bytes are 0..15 plus `id_offset`.
inline std::vector<std::uint8_t> ipad_answer(const std::string& service, const std::string& instance,
                                             std::uint32_t ttl = 120, std::uint16_t port = 49152) {
  using discovery::testing::MessageBuilder;
  using discovery::testing::wire_name;
  MessageBuilder message;
  message.header(0, 0x8400, 0, 4);
  message.name({service, "_udp", "local"}).record_tail(12, 1, ttl, wire_name({instance, service, "_udp", "local"}));
  auto srv = MessageBuilder().u16(0).u16(0).u16(port).name({instance + "-host", "local"}).bytes();
  message.name({instance, service, "_udp", "local"}).record_tail(33, 0x8001, ttl, srv);
  MessageBuilder txt;
  for (const std::string entry : {"v=1", "id=AAECAwQFBgcICQoLDA0ODw==", "model=iPad14,5"})
    txt.u8(static_cast<std::uint8_t>(entry.size())).raw(entry);
  message.name({instance, service, "_udp", "local"}).record_tail(16, 0x8001, ttl, txt.bytes());
  message.name({instance + "-host", "local"}).record_tail(1, 0x8001, ttl, {10, 0, 0, 9});
  return message.bytes();
}

} // namespace tessaline::wireless::testing
