/*
 * Packs pen samples into fixed-size binary records, and lists of samples into one body. The floats
 * for position and force are copied bit for bit, while the two angles first pass through the
 * half-precision rounding here.
 */
#include "tools/ipad-sim/pen_record.hpp"

#include <bit>

namespace tessaline::ipad_sim {
namespace {

void put_u16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  // Shifting picks the bytes by value, low byte first, so the result does not depend on the host's
  // byte order.
  for (std::size_t i = 0; i < 4; ++i)
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rounds `mantissa >> shift` to nearest, ties to even.
std::uint32_t shift_rounded(std::uint32_t mantissa, int shift) {
  // The shift must be at least 1, or halfway has no bit to stand on. With shift 2, 10 is 2.5 and
  // gives 2, while 14 is 3.5 and gives 4.
  const std::uint32_t kept = mantissa >> shift;
  const std::uint32_t rest = mantissa & ((1u << shift) - 1);
  const std::uint32_t halfway = 1u << (shift - 1);
  return (rest > halfway || (rest == halfway && (kept & 1u) != 0)) ? kept + 1 : kept;
}

} // namespace

std::uint16_t narrow_half(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const int exponent = static_cast<int>((bits >> 23) & 0xFFu);
  const std::uint32_t mantissa = bits & 0x7FFFFFu;
  // Infinity keeps a zero mantissa; a NaN gets the quiet bit, and the rest of its payload is
  // dropped.
  if (exponent == 0xFF)
    return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
  // Moves the exponent from bias 127 to bias 15: 1.0 has 127, becomes 15 and ends as 0x3C00.
  const int half_exponent = exponent - 127 + 15;
  if (half_exponent >= 31)
    return static_cast<std::uint16_t>(sign | 0x7C00u);
  if (half_exponent <= 0) {
    // Subnormal half (or zero): the implicit bit joins the mantissa; a carry into the exponent field is right.
    if (half_exponent < -10)
      return sign;
    // The shift runs from 14 to 24 here. For 2^-24 the half exponent is -9, so 0x800000 is shifted
    // by 23 and gives 1, the smallest subnormal.
    return static_cast<std::uint16_t>(sign | shift_rounded(mantissa | 0x800000u, 14 - half_exponent));
  }
  // A carry out of the mantissa moves into the exponent, up to infinity: that is the rounding we want.
  const std::uint32_t magnitude = (static_cast<std::uint32_t>(half_exponent) << 10) | (mantissa >> 13);
  // These 13 bits are what the half cannot hold. For 65520 the magnitude is 0x7BFF and the rest
  // exactly 0x1000, so the odd value rounds up to 0x7C00, infinity.
  const std::uint32_t rest = mantissa & 0x1FFFu;
  const bool up = rest > 0x1000u || (rest == 0x1000u && (magnitude & 1u) != 0);
  return static_cast<std::uint16_t>(sign | (magnitude + (up ? 1u : 0u)));
}

std::array<std::uint8_t, protocol::pen_event_size> encode_pen_record(const PenRecord& record) {
  std::array<std::uint8_t, protocol::pen_event_size> out{};
  out[0] = protocol::pen_event_magic;
  out[1] = static_cast<std::uint8_t>(record.type);
  out[2] = record.flags;
  out[3] = record.touch_flags;
  put_u32(out, 4, std::bit_cast<std::uint32_t>(record.x));
  put_u32(out, 8, std::bit_cast<std::uint32_t>(record.y));
  put_u32(out, 12, std::bit_cast<std::uint32_t>(record.force));
  put_u16(out, 16, narrow_half(record.altitude));
  put_u16(out, 18, narrow_half(record.azimuth));
  put_u32(out, 20, record.tick);
  return out;
}

std::vector<std::uint8_t> encode_event_batch(std::span<const PenRecord> records) {
  std::vector<std::uint8_t> body;
  body.reserve(records.size() * protocol::pen_event_size);
  for (const PenRecord& record : records) {
    const auto bytes = encode_pen_record(record);
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  return body;
}

} // namespace tessaline::ipad_sim
