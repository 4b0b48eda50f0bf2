#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::update {

// major.minor.patch, each 0 to 999999, ordered by major, then minor, then patch.
struct UpdateVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const UpdateVersion&) const = default;

  // The same order as one number: major × 10^12 + minor × 10^6 + patch (the manifest's `release_seq`).
  std::uint64_t release_seq() const;
};

// "invalid update version" (longer than 20 bytes), "version must have three numeric components", "invalid update
// version component" (not 1 to 6 ASCII digits, or a leading zero).
Result<UpdateVersion> parse_update_version(std::string_view text);

} // namespace tessaline::update
