/*
 * Parses a three-part version strictly and turns it into a single sortable number. The narrow
 * syntax gives each version one spelling, and its six-digit limit keeps the number's three fields
 * apart.
 */
#include "app/update/update_version.hpp"

#include <array>

namespace tessaline::update {
namespace {

Result<std::uint32_t> parse_component(std::string_view part) {
  // "0" is valid but "01" is not. Six digits reach at most 999999, so the sum below cannot
  // overflow.
  if (part.empty() || part.size() > 6 || (part.size() > 1 && part.front() == '0'))
    return fail("invalid update version component");
  std::uint32_t value = 0;
  for (const char digit : part) {
    if (digit < '0' || digit > '9')
      return fail("invalid update version component");
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  return value;
}

} // namespace

std::uint64_t UpdateVersion::release_seq() const {
  // 1.2.3 gives 1000002000003. Parsed versions stay below 10^18, which fits in 64 bits.
  return std::uint64_t{major} * 1'000'000'000'000 + std::uint64_t{minor} * 1'000'000 + patch;
}

Result<UpdateVersion> parse_update_version(std::string_view text) {
  // Three six-digit components and two dots make 20.
  if (text.size() > 20)
    return fail("invalid update version");
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    if (count == parts.size())
      return fail("version must have three numeric components");
    parts[count++] = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  if (count != parts.size())
    return fail("version must have three numeric components");
  return UpdateVersion{TRY(parse_component(parts[0])), TRY(parse_component(parts[1])), TRY(parse_component(parts[2]))};
}

} // namespace tessaline::update
