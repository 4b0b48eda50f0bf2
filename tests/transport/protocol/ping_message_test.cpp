/*
 * Checks that a ping stamp is written low byte first, reads back unchanged, and gives no value
 * when a byte is missing.
 */
#include "transport/protocol/ping_message.hpp"

#include <gtest/gtest.h>

namespace tessaline::protocol {
namespace {

TEST(Ping, StampIsLittleEndianMilliseconds) {
  const std::array<std::uint8_t, 8> expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(encode_ping(0x0102030405060708ULL), expected);
  EXPECT_EQ(decode_pong(expected), 0x0102030405060708ULL);
  EXPECT_EQ(decode_pong(std::span(expected).first(7)), std::nullopt);
}

} // namespace
} // namespace tessaline::protocol
