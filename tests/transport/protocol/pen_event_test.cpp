/*
 * Checks the decoding of 24-byte pen event records, alone, in USB and Bluetooth batches and in a
 * Wi-Fi body, together with the widening of half floats and the split between finger and pencil.
 * Expected values come from outside the decoder where possible: from a fixture of hex records and
 * from a direct calculation for each finite half. The tests for whole bodies capture the log, so
 * they check both which events are kept and the exact warning for what is dropped.
 */
#include "transport/protocol/pen_event.hpp"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/log_capture.hpp"

namespace tessaline::protocol {
namespace {

// Reads two digits at a time; a single digit left at the end is ignored, so "e13" gives the one
// byte 0xe1.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// If the file is missing, the failed expectation prints how to generate it before the parser
// throws on the empty input.
nlohmann::json load_fixture() {
  std::ifstream in(std::string(TESSALINE_FIXTURES_DIR) + "/protocol/pen_events.json");
  EXPECT_TRUE(in.good()) << "run tests/support/fixtures/protocol/make_pen_events.py";
  return nlohmann::json::parse(in);
}

// Records packed by Python's struct module; the decoder must agree on every value and every error.
TEST(PenEvent, DecodesTheGeneratedRecordTable) {
  const auto cases = load_fixture();
  // Guards against a fixture that was cut short, with which the loop below would pass after
  // testing little or nothing.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto bytes = from_hex(c["hex"].get<std::string>());
    const auto result = decode_pen_event(bytes);
    if (c.contains("error")) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c["error"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(result) << result.error().message();
    const auto& e = c["event"];
    EXPECT_EQ(event_type_name(result->event_type), e["type"].get<std::string>());
    // Exact comparison works because widening a float to double loses nothing; the fixture
    // therefore has to hold the full value, not a rounded decimal.
    EXPECT_EQ(result->x, e["x"].get<double>());
    EXPECT_EQ(result->y, e["y"].get<double>());
    EXPECT_EQ(result->force, e["force"].get<double>());
    EXPECT_EQ(result->altitude, e["altitude"].get<double>());
    // Equality treats 0.0 and -0.0 as the same, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(result->altitude), std::signbit(e["altitude"].get<double>()));
    EXPECT_EQ(result->azimuth, e["azimuth"].get<double>());
    EXPECT_EQ(result->tick, e["tick"].get<std::uint32_t>());
    EXPECT_EQ(result->flags, e["flags"].get<int>());
    EXPECT_EQ(result->finger_pointer, e["fingerPointer"].get<bool>());
  }
}

TEST(PenEvent, WidensHalfFloatsExactly) {
  struct Case {
    std::uint16_t half;
    float expected;
  };
  // The rows sit on the borders of the format: 0x0001 and 0x03FF are the smallest and largest
  // subnormals, 0x0400 is the smallest normal value and 0x7BFF the largest finite one. 0x3555 has
  // exponent 13 and fraction 341, which gives 1365 / 4096.
  const Case cases[] = {
      {0x0001, std::ldexp(1.0f, -24)},
      {0x8001, -std::ldexp(1.0f, -24)},
      {0x03FF, std::ldexp(1023.0f, -24)},
      {0x0400, std::ldexp(1.0f, -14)},
      {0x3C00, 1.0f},
      {0xC000, -2.0f},
      {0x7BFF, 65504.0f},
      {0x3555, 0.333251953125f},
      {0x0000, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.half);
    EXPECT_EQ(widen_half(c.half), c.expected);
  }
  EXPECT_TRUE(std::signbit(widen_half(0x8000)));
  EXPECT_EQ(widen_half(0x7C00), INFINITY);
  EXPECT_EQ(widen_half(0xFC00), -INFINITY);
  // NaN is not equal even to itself, so it cannot go in the table. 0x7C01 differs from infinity in
  // the lowest fraction bit only.
  EXPECT_TRUE(std::isnan(widen_half(0x7E00)));
  EXPECT_TRUE(std::isnan(widen_half(0x7C01)));
}

// Every finite half against its value computed from the definition: (-1)^sign * 2^(exponent - 15) * 1.fraction,
// or 2^-14 * 0.fraction for the subnormals.
TEST(PenEvent, WidensEveryFiniteHalfToItsValue) {
  // The counter is wider than a half, because a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would never end.
  for (std::uint32_t half = 0; half <= 0xFFFF; ++half) {
    const int exponent = (half >> 10) & 0x1F;
    if (exponent == 31)
      continue;
    const int fraction = half & 0x3FF;
    // Takes the ten fraction bits as an integer, which lowers the exponent by ten more, from 15 to
    // 25. For 0x3C00 that is 1024 * 2^-10 = 1.
    const double magnitude = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(1024 + fraction, exponent - 25);
    const double expected = (half & 0x8000) != 0 ? -magnitude : magnitude;
    ASSERT_EQ(static_cast<double>(widen_half(static_cast<std::uint16_t>(half))), expected) << half;
  }
}

// Builds a record that is valid unless the caller passes another magic or an unknown type. The
// tick fills only its lowest byte, so values above 255 would be cut. Bytes 4 to 7 together are the
// little-endian float 0x3E800000.
std::vector<std::uint8_t> record(std::uint8_t type, std::uint32_t tick, std::uint8_t magic = 0xE1) {
  std::vector<std::uint8_t> out(24, 0);
  out[0] = magic;
  out[1] = type;
  out[2] = 2;
  out[6] = 0x80; // x = 0.25
  out[7] = 0x3E;
  out[20] = static_cast<std::uint8_t>(tick);
  return out;
}

TEST(EventsBody, DropsABadRecordAloneAndKeepsOrder) {
  std::vector<std::uint8_t> body;
  // The second record has a bad magic and the fourth an unknown type, 12, logged as 0xc. Records
  // have a fixed size, so the decoder can step over a bad one and still find the next: ticks 1, 3
  // and 5 remain.
  for (auto part : {record(1, 1), record(0, 2, 0x00), record(0, 3), record(12, 4), record(2, 5)})
    body.insert(body.end(), part.begin(), part.end());
  testing::LogCapture log;
  const auto events = decode_event_batch(body, EventLink::Usb);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].tick, 1u);
  EXPECT_EQ(events[1].tick, 3u);
  EXPECT_EQ(events[2].tick, 5u);
  EXPECT_EQ(events[0].x, 0.25f);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning [usb] dropping malformed event record: bad magic",
                                                   "warning [usb] dropping malformed event record: unknown tag 0xc "
                                                   "in field 'EventType'"}));
}

// One extra byte makes 25 and costs the whole batch, including the good record at its start. The
// empty body yields no events either, but without a warning, so the log holds a single line.
TEST(EventsBody, DropsABatchWhoseSizeIsNoMultipleOf24) {
  auto body = record(1, 1);
  body.push_back(0);
  testing::LogCapture log;
  EXPECT_TRUE(decode_event_batch(body, EventLink::Bluetooth).empty());
  EXPECT_TRUE(decode_event_batch({}, EventLink::Usb).empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning [bluetooth] dropping event batch with invalid size 25"});
}

// The body is 49 bytes long, two records and a stray byte, and only the first record is read.
// Neither warning in the log comes from that call; they belong to the two bad bodies after it.
TEST(EventsBody, WifiCarriesOneRecordAndIgnoresTheRest) {
  auto body = record(1, 9);
  auto second = record(2, 10);
  body.insert(body.end(), second.begin(), second.end());
  body.push_back(0xFF);
  testing::LogCapture log;
  auto event = decode_wifi_event(body);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->tick, 9u);
  EXPECT_FALSE(decode_wifi_event(record(1, 9, 0x01)));
  EXPECT_FALSE(decode_wifi_event(std::vector<std::uint8_t>(3)));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning [wifi] dropping malformed event: bad magic",
                "warning [wifi] dropping malformed event: frame truncated: expected at least 24 bytes, got 3"}));
}

TEST(PenEvent, FingerOrPencilSplit) {
  struct Case {
    EventType type;
    std::uint8_t flags;
    bool finger;
  };
  // Type and flags decide together. A move is a finger's only while the two lowest flag bits are
  // clear, and 0x08 does not change that, while the three pencil types are never a finger's, even
  // with flags of 0.
  const Case cases[] = {
      {EventType::Move, 0, true},
      {EventType::TipDown, 0x08, true},
      {EventType::Move, 1, false},
      {EventType::Move, 2, false},
      {EventType::PencilButton, 0, false},
      {EventType::PencilDoubleTap, 0, false},
      {EventType::PencilBarrelRoll, 0, false},
      {EventType::FingerScroll, 0, true},
  };
  for (const auto& c : cases) {
    PenEvent event;
    event.event_type = c.type;
    event.flags = c.flags;
    EXPECT_EQ(is_finger_event(event), c.finger) << event_type_name(c.type) << " flags " << int(c.flags);
  }
}

} // namespace
} // namespace tessaline::protocol
