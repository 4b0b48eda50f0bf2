#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "transport/protocol/trust_records.hpp"

namespace tessaline::discovery {

using protocol::PeerId;
// A UUID with its bytes in the order its hexadecimal digits are written.
using InstanceId = std::array<std::uint8_t, 16>;
// Eight hexadecimal digits; the first two give the first byte.
using PresenceTag = std::array<std::uint8_t, 4>;

// How available an iPad says it is. Only a complete, valid set of presence keys makes one.
struct Presence {
  InstanceId instance{};
  std::uint32_t wake = 0;            // announcement counter, compared with wrap-around
  std::optional<PresenceTag> target; // announced only while not busy
  std::optional<PresenceTag> owner;  // announced only while busy
  bool busy = false;

  bool operator==(const Presence&) const = default;
};

// The accepted TXT record of one service instance.
struct ServiceTxt {
  std::string model; // empty when the key is absent
  std::optional<Presence> presence;
  PeerId id{};
  std::optional<std::uint16_t> port; // replaces the SRV port when present

  bool operator==(const ServiceTxt&) const = default;
};

// Keys of one TXT record to their values, keys compared byte for byte.
using TxtMap = std::map<std::string, std::string>;

// The character strings of one TXT record as a key map: strings without "=" are skipped, the key is the text
// before the first "=". A string that is not UTF-8 or a key that repeats rejects the whole record (nothing).
std::optional<TxtMap> build_txt_map(std::span<const std::string> strings);

// The record's fields by the announcement rules; nothing when the record as a whole is refused. A faulty
// presence key only leaves `presence` empty.
std::optional<ServiceTxt> parse_service_txt(const TxtMap& keys);

std::string debug_string(const ServiceTxt& txt);
inline void PrintTo(const ServiceTxt& txt, std::ostream* out) { *out << debug_string(txt); }

} // namespace tessaline::discovery
