/*
 * Moves integers and floats between byte spans and host values by shifting, so the result does not
 * depend on the machine's own byte order. The wider readers are built on read_u32, and nothing
 * here checks bounds.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace tessaline::protocol::bytes {

// Little-endian readers and writers for the fixed records; callers check lengths first.
inline std::uint16_t read_u16(std::span<const std::uint8_t> data, std::size_t offset) {
  // Bytes 34 12 (hex) read as 0x34 | 0x1200 = 0x1234.
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t offset) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would reach the sign bit.
  return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

inline std::uint64_t read_u64(std::span<const std::uint8_t> data, std::size_t offset) {
  // The low half comes first; the high half is widened before the shift, since shifting 32 bits by
  // 32 is undefined.
  return static_cast<std::uint64_t>(read_u32(data, offset)) |
         (static_cast<std::uint64_t>(read_u32(data, offset + 4)) << 32);
}

inline float read_f32(std::span<const std::uint8_t> data, std::size_t offset) {
  // Reinterprets the bits without converting, so NaN and infinity patterns come through and are
  // for the caller to reject.
  return std::bit_cast<float>(read_u32(data, offset));
}

inline void write_u16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void write_u32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  // The cast keeps the low eight bits of each shifted value, so the least significant byte lands
  // at offset.
  for (std::size_t i = 0; i < 4; ++i)
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void write_u64(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i)
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace tessaline::protocol::bytes
