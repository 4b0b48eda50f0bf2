/*
 * Pins the byte layout that Writer produces and Reader takes apart: a four-byte little-endian
 * length, a type byte, then the fields. It also fixes which lengths are accepted, how a short read
 * fails, and the text form of UUIDs.
 */
#include "platform/linux/ble_sim_wire.hpp"

#include <gtest/gtest.h>

namespace tessaline::platform::ble_sim {
namespace {

std::array<std::uint8_t, 4> prefix(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

TEST(BleSimWire, AFrameIsItsLengthTypeAndLittleEndianFields) {
  const auto frame = Writer(MessageType::reply).u32(0x01020304).u16(0x0506).text("iPad").frame();
  // The length counts all that follows it: 1 type byte, 4 for the u32, 2 for the u16, 2 for the
  // text's own length and 4 letters make 13. The whole frame is 17 bytes.
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{13, 0, 0, 0, 0x81, 4, 3, 2, 1, 6, 5, 4, 0, 'i', 'P', 'a', 'd'}));
}

TEST(BleSimWire, FrameLengthsFrom1To65536AreAccepted) {
  // A body has at least its type byte, so a length of zero is refused like one that is too large.
  EXPECT_EQ(frame_length(prefix(0)), std::nullopt);
  EXPECT_EQ(frame_length(prefix(1)), 1u);
  EXPECT_EQ(frame_length(prefix(65536)), 65536u);
  EXPECT_EQ(frame_length(prefix(65537)), std::nullopt);
  EXPECT_EQ(frame_length(prefix(0xFFFF'FFFF)), std::nullopt);
}

TEST(BleSimWire, ReadingPastTheEndFailsInsteadOfGuessing) {
  const std::vector<std::uint8_t> body{7, 0, 'a'}; // a text that claims 7 bytes and has 1
  Reader reader(body);
  EXPECT_EQ(reader.text(), std::nullopt);
  const std::vector<std::uint8_t> three{1, 2, 3};
  Reader short_number(three);
  EXPECT_EQ(short_number.u32(), std::nullopt);
  EXPECT_EQ(short_number.u16(), 0x0201); // a failed read takes nothing
  // The u16 took two of the three bytes, so one is left.
  EXPECT_FALSE(short_number.at_end());
}

TEST(BleSimWire, UuidsReadAsWritten) {
  const auto uuid = parse_uuid("7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4");
  ASSERT_TRUE(uuid);
  EXPECT_EQ((*uuid)[0], 0x7F);
  EXPECT_EQ((*uuid)[15], 0xE4);
  EXPECT_EQ(uuid_text(*uuid), "7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4");
  EXPECT_EQ(parse_uuid("7F3A00016C1B4C8D9E2A11A0B1C2D3E4"), std::nullopt);
  EXPECT_EQ(parse_uuid("7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3EZ"), std::nullopt);
}

} // namespace
} // namespace tessaline::platform::ble_sim
