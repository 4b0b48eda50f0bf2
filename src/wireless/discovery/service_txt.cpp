/*
 * Parses the TXT record of a service announcement in two steps: build_txt_map turns the raw
 * strings into a key map, and parse_service_txt reads typed fields from it. The small parsers
 * return nothing on malformed text, and their callers decide what that costs: a bad id or port
 * refuses the record, while a bad presence key loses just the presence. Keys that no parser asks
 * for are ignored. debug_string renders the result as readable text.
 */
#include "wireless/discovery/service_txt.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "support/base64.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace tessaline::discovery {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Upper case is the caller's choice: parse_instance accepts it, parse_tag does not.
std::optional<unsigned> hex_value(char c, bool upper_allowed) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  if (upper_allowed && c >= 'A' && c <= 'F')
    return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

const std::string* find_key(const TxtMap& keys, std::string_view key) {
  const auto found = keys.find(std::string(key));
  return found == keys.end() ? nullptr : &found->second;
}

// The decimal form a number prints as: digits only, no sign, no leading zero, 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // The five-character limit keeps the sum below at 99999 at most, so it cannot overflow before
  // the range check; "65536" gets that far and is refused there.
  if (text.empty() || text.size() > 5 || text.front() == '0' || !std::all_of(text.begin(), text.end(), is_digit))
    return std::nullopt;
  unsigned value = 0;
  for (char c : text)
    value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// One or more digits, leading zeros allowed, the value within 32 bits.
std::optional<std::uint32_t> parse_wake(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c))
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing however long the text is:
    // "4294967296" fails at its last digit, while a long run of leading zeros still parses.
    if (value > 0xffff'ffffu)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<InstanceId> parse_instance(std::string_view text) {
  // 32 hexadecimal digits plus 4 hyphens.
  if (text.size() != 36)
    return std::nullopt;
  InstanceId id{};
  // Counts hexadecimal digits only, so hyphens do not shift the byte position: the character at
  // index 9 is digit 8 and goes to the high half of byte 4.
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place) {
      if (text[i] != '-')
        return std::nullopt;
      continue;
    }
    const auto value = hex_value(text[i], true);
    if (!value)
      return std::nullopt;
    id[digit / 2] = static_cast<std::uint8_t>(id[digit / 2] | (*value << (digit % 2 == 0 ? 4 : 0)));
    ++digit;
  }
  return id;
}

// Exactly eight lower-case hexadecimal digits.
std::optional<PresenceTag> parse_tag(std::string_view text) {
  if (text.size() != 8)
    return std::nullopt;
  PresenceTag tag{};
  for (std::size_t i = 0; i < 8; ++i) {
    const auto value = hex_value(text[i], false);
    if (!value)
      return std::nullopt;
    // Even digits fill the high half of a byte, odd ones the low half: "0a1b2c3d" becomes 0a, 1b,
    // 2c, 3d.
    tag[i / 2] = static_cast<std::uint8_t>(tag[i / 2] | (*value << (i % 2 == 0 ? 4 : 0)));
  }
  return tag;
}

std::optional<Presence> parse_presence(const TxtMap& keys) {
  const auto* busy = find_key(keys, "busy");
  const auto* wake = find_key(keys, "wake");
  const auto* instance = find_key(keys, "instance");
  // These three keys are required together; target and owner are optional, but once present they
  // must be well formed.
  if (!busy || !wake || !instance || (*busy != "0" && *busy != "1"))
    return std::nullopt;
  Presence presence;
  presence.busy = *busy == "1";
  const auto wake_value = parse_wake(*wake);
  const auto instance_value = parse_instance(*instance);
  if (!wake_value || !instance_value)
    return std::nullopt;
  presence.wake = *wake_value;
  presence.instance = *instance_value;
  // A target names whom an idle iPad waits for, an owner whom a busy one serves: the other pairing is a
  // contradiction, and a contradictory presence is no presence.
  if (const auto* target = find_key(keys, "target")) {
    if (presence.busy)
      return std::nullopt;
    presence.target = parse_tag(*target);
    if (!presence.target)
      return std::nullopt;
  }
  if (const auto* owner = find_key(keys, "owner")) {
    if (!presence.busy)
      return std::nullopt;
    presence.owner = parse_tag(*owner);
    if (!presence.owner)
      return std::nullopt;
  }
  return presence;
}

} // namespace

std::optional<TxtMap> build_txt_map(std::span<const std::string> strings) {
  TxtMap keys;
  for (const auto& text : strings) {
    if (!is_valid_utf8(text))
      return std::nullopt;
    // Only the first equals sign splits, so "a=b=c" is key "a" with value "b=c", and "=x" has an
    // empty key.
    const auto equals = text.find('=');
    if (equals == std::string::npos)
      continue;
    // emplace leaves an existing key alone and reports false, which is how a repeat is noticed,
    // even one with the same value.
    if (!keys.emplace(text.substr(0, equals), text.substr(equals + 1)).second)
      return std::nullopt;
  }
  return keys;
}

std::optional<ServiceTxt> parse_service_txt(const TxtMap& keys) {
  const auto* version = find_key(keys, "v");
  if (!version || *version != "1")
    return std::nullopt;
  const auto* id_text = find_key(keys, "id");
  if (!id_text)
    return std::nullopt;
  const auto id_bytes = base64_decode(*id_text);
  if (!id_bytes || id_bytes->size() != 16)
    return std::nullopt;
  ServiceTxt txt;
  std::copy(id_bytes->begin(), id_bytes->end(), txt.id.begin());
  if (const auto* port = find_key(keys, "p")) {
    // An absent key leaves the SRV port in force, so a malformed one must not pass for absent.
    txt.port = parse_port(*port);
    if (!txt.port)
      return std::nullopt;
  }
  if (const auto* model = find_key(keys, "model"))
    txt.model = *model;
  txt.presence = parse_presence(keys);
  return txt;
}

std::string debug_string(const ServiceTxt& txt) {
  std::string text = fmt::format("ServiceTxt {{ model: \"{}\", id: {}", txt.model, hex_encode(txt.id));
  if (txt.port)
    text += fmt::format(", port: {}", *txt.port);
  if (txt.presence) {
    const auto& presence = *txt.presence;
    text += fmt::format(", presence: {{ instance: {}, wake: {}, busy: {}", hex_encode(presence.instance), presence.wake,
                        presence.busy);
    if (presence.target)
      text += fmt::format(", target: {}", hex_encode(*presence.target));
    if (presence.owner)
      text += fmt::format(", owner: {}", hex_encode(*presence.owner));
    text += " }";
  }
  return text + " }";
}

} // namespace tessaline::discovery
