#include "transport/ble/advertisement.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "support/base64.hpp"
#include "transport/protocol/model_table.hpp"

namespace tessaline::ble {

namespace {

constexpr std::uint64_t address_mask = 0xFFFF'FFFF'FFFF;
constexpr std::string_view app_default_name = "tessaline ipad";

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "iPad", one or more digits, ",", one or more digits, nothing else.
bool is_model_identifier(std::string_view text) {
  constexpr std::string_view prefix = "iPad";
  if (!text.starts_with(prefix))
    return false;
  text.remove_prefix(prefix.size());
  const auto comma = text.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == text.size())
    return false;
  const auto all_digits = [](std::string_view part) { return std::all_of(part.begin(), part.end(), is_digit); };
  return all_digits(text.substr(0, comma)) && all_digits(text.substr(comma + 1));
}

} // namespace

std::optional<AdvertisementSighting> parse_advertisement(const platform::AdvertisementSighting& raw,
                                                         SteadyTime seen_at) {
  const bool advertises_service =
      std::find(raw.service_uuids.begin(), raw.service_uuids.end(), companion_service_uuid) != raw.service_uuids.end();
  if (!advertises_service && raw.advertisement_type != scan_response_type)
    return std::nullopt;
  if (!advertises_service && raw.local_name.empty())
    return std::nullopt;
  AdvertisementSighting sighting;
  sighting.local_name = raw.local_name;
  sighting.seen_at = seen_at;
  sighting.address = raw.address & address_mask;
  sighting.rssi = raw.rssi;
  sighting.address_type = raw.address_type <= unspecified_address_type ? raw.address_type : unspecified_address_type;
  sighting.advertises_service = advertises_service;
  return sighting;
}

std::optional<CompactPeer> decode_compact_peer(std::string_view local_name) {
  if (local_name.size() != 9 || local_name.front() != 'W')
    return std::nullopt;
  auto bytes = base64_decode(local_name.substr(1));
  if (!bytes || bytes->size() != 6)
    return std::nullopt;
  CompactPeer peer;
  std::copy_n(bytes->begin(), 4, peer.peer_prefix.begin());
  peer.model_major = (*bytes)[4];
  peer.model_minor = (*bytes)[5];
  return peer;
}

std::optional<CompactWake> decode_compact_wake(std::string_view local_name) {
  if (local_name.size() != 10)
    return std::nullopt;
  if (!std::all_of(local_name.begin(), local_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::nullopt;
  const std::string padded = std::string(local_name) + "==";
  auto bytes = base64_decode(padded);
  if (!bytes || bytes->size() != 7)
    return std::nullopt;
  // The strict reader already refuses leftover bits; encoding again keeps the rule in one visible place.
  if (base64_encode(*bytes) != padded)
    return std::nullopt;
  CompactWake wake{};
  std::copy(bytes->begin(), bytes->end(), wake.begin());
  return wake;
}

std::string encode_compact_peer(const CompactPeer& peer) {
  const std::array<std::uint8_t, 6> bytes = {peer.peer_prefix[0], peer.peer_prefix[1], peer.peer_prefix[2],
                                             peer.peer_prefix[3], peer.model_major,    peer.model_minor};
  return "W" + base64_encode(bytes);
}

std::string encode_compact_wake(const CompactWake& wake) {
  std::string text = base64_encode(wake);
  text.resize(10);
  return text;
}

std::string compact_peer_display_name(const CompactPeer& peer) {
  if (peer.model_major == 0)
    return "iPad";
  return std::string(protocol::model_display_name(fmt::format("iPad{},{}", peer.model_major, peer.model_minor)));
}

std::string normalize_display_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty() || equals_ignoring_ascii_case(trimmed, app_default_name))
    return "iPad";
  if (is_model_identifier(trimmed))
    return std::string(protocol::model_display_name(trimmed));
  return std::string(trimmed);
}

} // namespace tessaline::ble
