/*
 * Packs message fields into length-prefixed little-endian frames and reads them back. A Writer
 * starts its buffer with the type byte, appends fields through chained calls and adds the length
 * only in frame(). On the receiving side frame_length judges the four prefix bytes, then a Reader
 * walks the body with an offset that moves forward only when a read succeeds. Fields carry no
 * tags, so they must be read in the order and widths they were written.
 */
#include "platform/linux/ble_sim_wire.hpp"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "support/hex.hpp"

namespace tessaline::platform::ble_sim {

Writer& Writer::u8(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

Writer& Writer::u16(std::uint16_t value) {
  // Low byte first: 0x1234 goes out as 34 12.
  for (int shift = 0; shift < 16; shift += 8)
    bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  return *this;
}

Writer& Writer::u32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  return *this;
}

Writer& Writer::u64(std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8)
    bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  return *this;
}

Writer& Writer::text(std::string_view value) {
  // Capped so that the 16-bit length and the bytes after it agree; text beyond 65535 bytes is cut
  // off.
  const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(value.size(), 0xFFFF));
  u16(length);
  bytes_.insert(bytes_.end(), value.begin(), value.begin() + length);
  return *this;
}

Writer& Writer::uuid(const BluetoothUuid& value) {
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  return *this;
}

Writer& Writer::rest(std::span<const std::uint8_t> value) {
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  return *this;
}

std::vector<std::uint8_t> Writer::frame() const {
  std::vector<std::uint8_t> out;
  out.reserve(bytes_.size() + 4);
  // Counts the type byte and the body but not the prefix: a type with one u16 gives 03 00 00 00
  // and seven bytes in all.
  const auto length = static_cast<std::uint32_t>(bytes_.size());
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  out.insert(out.end(), bytes_.begin(), bytes_.end());
  return out;
}

std::optional<std::span<const std::uint8_t>> Reader::take(std::size_t count) {
  // Compares with what is left, because offset_ + count could wrap; offset_ never passes the end,
  // so the subtraction cannot. A refused read leaves offset_ where it was.
  if (body_.size() - offset_ < count)
    return std::nullopt;
  auto part = body_.subspan(offset_, count);
  offset_ += count;
  return part;
}

std::optional<std::uint8_t> Reader::u8() {
  auto part = take(1);
  if (!part)
    return std::nullopt;
  return (*part)[0];
}

std::optional<std::uint16_t> Reader::u16() {
  auto part = take(2);
  if (!part)
    return std::nullopt;
  return static_cast<std::uint16_t>((*part)[0] | ((*part)[1] << 8));
}

std::optional<std::uint32_t> Reader::u32() {
  auto part = take(4);
  if (!part)
    return std::nullopt;
  std::uint32_t value = 0;
  // Starts at the last byte, the most significant: 78 56 34 12 grows from 0x12 through 0x1234 to
  // 0x12345678.
  for (int index = 3; index >= 0; --index)
    value = (value << 8) | (*part)[static_cast<std::size_t>(index)];
  return value;
}

std::optional<std::uint64_t> Reader::u64() {
  auto part = take(8);
  if (!part)
    return std::nullopt;
  std::uint64_t value = 0;
  for (int index = 7; index >= 0; --index)
    value = (value << 8) | (*part)[static_cast<std::size_t>(index)];
  return value;
}

std::optional<std::string> Reader::text() {
  auto length = u16();
  if (!length)
    return std::nullopt;
  // When the text is cut short, its two length bytes have already been consumed.
  auto part = take(*length);
  if (!part)
    return std::nullopt;
  return std::string(part->begin(), part->end());
}

std::optional<BluetoothUuid> Reader::uuid() {
  auto part = take(16);
  if (!part)
    return std::nullopt;
  BluetoothUuid value{};
  std::memcpy(value.data(), part->data(), 16);
  return value;
}

std::vector<std::uint8_t> Reader::rest() {
  auto part = body_.subspan(offset_);
  offset_ = body_.size();
  return std::vector<std::uint8_t>(part.begin(), part.end());
}

std::optional<std::size_t> frame_length(std::span<const std::uint8_t, 4> prefix) {
  // Widened before shifting, since a top byte of 0x80 or more would not fit a shifted int.
  const std::size_t length = static_cast<std::size_t>(prefix[0]) | (static_cast<std::size_t>(prefix[1]) << 8) |
                             (static_cast<std::size_t>(prefix[2]) << 16) | (static_cast<std::size_t>(prefix[3]) << 24);
  // Zero is refused because a frame holds at least its type byte.
  if (length == 0 || length > max_frame_length)
    return std::nullopt;
  return length;
}

std::string uuid_text(const BluetoothUuid& uuid) {
  std::string plain = hex_encode(uuid);
  for (auto& c : plain)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return fmt::format("{}-{}-{}-{}-{}", plain.substr(0, 8), plain.substr(8, 4), plain.substr(12, 4), plain.substr(16, 4),
                     plain.substr(20));
}

std::optional<BluetoothUuid> parse_uuid(std::string_view text) {
  std::string plain;
  for (char c : text)
    if (c != '-')
      plain += c;
  // Together the two sizes demand 32 characters and exactly four hyphens; 32 hex digits then give
  // the 16 bytes copied below.
  if (plain.size() != 32 || text.size() != 36)
    return std::nullopt;
  auto bytes = hex_decode(plain);
  if (!bytes)
    return std::nullopt;
  BluetoothUuid value{};
  std::memcpy(value.data(), bytes->data(), 16);
  return value;
}

} // namespace tessaline::platform::ble_sim
