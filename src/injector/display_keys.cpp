#include "injector/display_keys.hpp"

#include <cstdint>
#include <limits>

namespace tessaline::injector {
namespace {

constexpr std::string_view kTargetMarker = "#target:";

// A decimal unsigned 32-bit number as Windows target ids are written: digits only, one optional leading '+'.
bool is_target_id(std::string_view text) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max())
      return false;
  }
  return true;
}

} // namespace

std::optional<std::size_t> display_key_target_prefix(std::string_view key) {
  const std::size_t marker = key.rfind(kTargetMarker);
  if (marker == std::string_view::npos)
    return std::nullopt;
  const std::size_t id_start = marker + kTargetMarker.size();
  std::size_t id_end = key.find_first_of("#@", id_start);
  if (id_end == std::string_view::npos)
    id_end = key.size();
  if (!is_target_id(key.substr(id_start, id_end - id_start)))
    return std::nullopt;
  return id_end;
}

std::optional<std::string_view> display_key_monitor(std::string_view target_prefix) {
  const std::size_t marker = target_prefix.rfind(kTargetMarker);
  if (marker == std::string_view::npos)
    return std::nullopt;
  return target_prefix.substr(0, marker);
}

std::optional<std::string> display_key_identity(std::string_view key) {
  const auto length = display_key_target_prefix(key);
  if (!length)
    return std::nullopt;
  return std::string(key.substr(0, *length));
}

} // namespace tessaline::injector
