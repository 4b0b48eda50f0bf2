#include "transport/protocol/ping_message.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

namespace tessaline::protocol {
namespace {

TEST(Ping, StampIsLittleEndianMilliseconds) {
  const std::array<std::uint8_t, 8> expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(encode_ping(0x0102030405060708ULL), expected);
  EXPECT_EQ(decode_pong(expected), 0x0102030405060708ULL);
  EXPECT_EQ(decode_pong(std::span(expected).first(7)), std::nullopt);
}

TEST(Pong, UsbCountsOnlyTheEchoOfThePendingPingWithinFiveSeconds) {
  const std::uint64_t sent = 1'700'000'000'000;
  const auto body = encode_ping(sent);
  testing::LogCapture log;
  EXPECT_EQ(usb_pong_round_trip(body, sent, sent + 42), 42.0);
  EXPECT_EQ(usb_pong_round_trip(body, sent, sent), 0.0);
  EXPECT_EQ(usb_pong_round_trip(body, sent, sent + 5000), 5000.0);
  EXPECT_EQ(log.lines().size(), 0u);
  EXPECT_EQ(usb_pong_round_trip(body, sent, sent + 5001), std::nullopt);
  EXPECT_EQ(usb_pong_round_trip(body, sent + 1, sent + 10), std::nullopt);
  EXPECT_EQ(usb_pong_round_trip(body, std::nullopt, sent + 10), std::nullopt);
  EXPECT_EQ(usb_pong_round_trip(body, sent, sent - 1), std::nullopt); // from the future
  EXPECT_EQ(usb_pong_round_trip(std::span(body).first(4), sent, sent), std::nullopt);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "debug [usb] dropping stale Pong timestamp 1700000000000");
  EXPECT_EQ(lines[4], "warning [usb] dropping Pong with 4 payload bytes");
}

TEST(Pong, BluetoothCountsStampsOneToFiveThousandMillisecondsOld) {
  const std::uint64_t now = 1'700'000'000'000;
  EXPECT_EQ(bluetooth_pong_round_trip(encode_ping(now - 1), now), 1.0);
  EXPECT_EQ(bluetooth_pong_round_trip(encode_ping(now - 5000), now), 5000.0);
  EXPECT_EQ(bluetooth_pong_round_trip(encode_ping(now), now), std::nullopt);
  EXPECT_EQ(bluetooth_pong_round_trip(encode_ping(now - 5001), now), std::nullopt);
  EXPECT_EQ(bluetooth_pong_round_trip(encode_ping(now + 3), now), std::nullopt);
}

} // namespace
} // namespace tessaline::protocol
