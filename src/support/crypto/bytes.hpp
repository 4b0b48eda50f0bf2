#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessaline::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
template <std::size_t N> using FixedBytes = std::array<std::uint8_t, N>;
template <std::size_t N> using FixedView = std::span<const std::uint8_t, N>;

// Labels and other ASCII constants enter the primitives as their bytes.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace tessaline::crypto
