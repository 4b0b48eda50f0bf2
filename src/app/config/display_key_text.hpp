#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessaline::config {

// Display keys are compared ASCII case-insensitively unless a rule says "exactly".
std::string ascii_lower(std::string_view text);
bool same_key(std::string_view a, std::string_view b);

// The key up to and including its last "#target:" and the target id; nothing without one.
std::optional<std::string_view> target_prefix(std::string_view key);
// The text of a key's target prefix before its last "#target:".
std::optional<std::string_view> monitor_part(std::string_view key);
// A key whose target prefix is followed directly by "#source:".
bool is_source_key(std::string_view key);
// A key with "gdi-monitor:" dropped from its front, when it has it.
std::string_view without_gdi_prefix(std::string_view key);

bool contains_key(const std::set<std::string>& keys, std::string_view key);
template <typename V> bool contains_key(const std::map<std::string, V>& map, std::string_view key) {
  for (const auto& entry : map) {
    if (same_key(entry.first, key))
      return true;
  }
  return false;
}

// White space at either end removed (Unicode White_Space, as a blank key is any run of it).
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);

} // namespace tessaline::config
