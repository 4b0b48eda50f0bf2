/*
 * Checks the bytes the simulator sends for pen samples against the receiver's own decoder. The
 * first two tests cover narrow_half, which turns a float into a 16-bit half, with widen_half as
 * its inverse. The others encode a single record and then the whole default stroke, decode them
 * again and compare the fields, so a change of layout on one side alone fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/ipad-sim/pen_record.hpp"
#include "tools/ipad-sim/sim_script.hpp"
#include "transport/protocol/pen_event.hpp"

namespace tessaline::ipad_sim {
namespace {

using protocol::EventType;

TEST(NarrowHalf, InvertsWideningForEveryFiniteHalf) {
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (std::uint32_t half = 0; half <= 0xFFFF; ++half) {
    const auto bits = static_cast<std::uint16_t>(half);
    // All exponent bits set means infinity or NaN: 0x7C00 and 0x7E00 are skipped, 0x7BFF is not.
    if ((bits & 0x7C00) == 0x7C00)
      continue; // infinities and NaNs below
    ASSERT_EQ(narrow_half(protocol::widen_half(bits)), bits) << std::hex << half;
  }
}

TEST(NarrowHalf, RoundsToNearestEvenAndSaturates) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  // Halves just above 1 are 1/1024 apart, so 1 + 1/2048 lies midway between 0x3C00 and 0x3C01 and
  // goes to the even 0x3C00, while 1 + 3/2048 lies midway between 0x3C01 and 0x3C02 and goes up.
  const Case cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {1.0f + 1.0f / 2048.0f, 0x3C00}, // a tie below an even mantissa stays
      {1.0f + 3.0f / 2048.0f, 0x3C02}, // a tie above an odd mantissa goes up
      {65504.0f, 0x7BFF},              // the largest half
      {65520.0f, 0x7C00},              // rounds past it: infinity
      {std::ldexp(1.0f, -24), 0x0001}, // the smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000}, // half of it ties to zero
      {std::ldexp(1.0f, -30), 0x0000}, // far below: zero
      {-0.0f, 0x8000},
      {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(narrow_half(c.value), c.half) << c.value;
  // A NaN never compares equal, even to itself, so it is widened again and tested with isnan.
  EXPECT_TRUE(std::isnan(protocol::widen_half(narrow_half(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(PenRecord, IsTheRecordTheReceiverDecodes) {
  // The fractions are sums of a few powers of two and survive the trip exactly, which allows plain
  // equality below. The tick has four different bytes, so a wrong byte order shows.
  const PenRecord record{EventType::Move, 0x09, 0x01, 0.25f, 0.75f, 0.5f, 0.875f, 1.5f, 0xA1B2C3D4};
  const auto bytes = encode_pen_record(record);
  EXPECT_EQ(bytes[0], 0xE1);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0x09);
  EXPECT_EQ(bytes[3], 0x01);
  // x = 0.25f little-endian; tick little-endian in the last four bytes.
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[4], bytes[5], bytes[6], bytes[7]}),
            (std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0x3E}));
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[20], bytes[21], bytes[22], bytes[23]}),
            (std::array<std::uint8_t, 4>{0xD4, 0xC3, 0xB2, 0xA1}));
  auto decoded = protocol::decode_pen_event(bytes);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->x, 0.25f);
  EXPECT_EQ(decoded->y, 0.75f);
  EXPECT_EQ(decoded->force, 0.5f);
  EXPECT_EQ(decoded->altitude, 0.875f);
  EXPECT_EQ(decoded->azimuth, 1.5f);
  EXPECT_EQ(decoded->tick, 0xA1B2C3D4u);
  EXPECT_EQ(decoded->flags, 0x09);
  EXPECT_EQ(decoded->event_type, EventType::Move);
  EXPECT_FALSE(decoded->finger_pointer); // a Pencil's touch kind
}

TEST(DefaultStroke, HoversTouchesDownDrawsWithForceAndTiltAndLifts) {
  const auto stroke = default_stroke();
  const auto body = encode_event_batch(stroke);
  // A batch is its records back to back, with no header or padding.
  ASSERT_EQ(body.size(), stroke.size() * protocol::pen_event_size);
  const auto decoded = protocol::decode_event_batch(body, protocol::EventLink::Usb);
  ASSERT_EQ(decoded.size(), stroke.size());

  std::vector<EventType> types;
  for (const auto& event : decoded)
    types.push_back(event.event_type);
  EXPECT_EQ(types, (std::vector<EventType>{EventType::HoverEnter, EventType::Move, EventType::TipDown, EventType::Move,
                                           EventType::Move, EventType::Move, EventType::Move, EventType::Move,
                                           EventType::TipUp, EventType::HoverExit}));
  EXPECT_NE(decoded[1].flags & hover_flag, 0) << "the Move before TipDown hovers";
  bool tilt_changes = false;
  for (std::size_t index = 0; index < decoded.size(); ++index) {
    const auto& event = decoded[index];
    EXPECT_EQ(event.tick, index + 1);
    EXPECT_NE(event.flags & 0x03, 0) << "every sample is the Pencil's";
    // Tilt values are exact in half precision, so nothing is lost on the way.
    EXPECT_EQ(event.altitude, stroke[index].altitude);
    EXPECT_EQ(event.azimuth, stroke[index].azimuth);
    EXPECT_EQ(event.x, stroke[index].x);
    if (index > 0 && event.altitude != decoded[index - 1].altitude)
      tilt_changes = true;
    // Index 2 is TipDown and 3 to 7 are the Moves drawn with the tip down; TipUp at 8 already
    // carries no force.
    const bool touching = index >= 2 && index <= 7;
    if (touching) {
      EXPECT_GT(event.force, 0.0f) << index;
      EXPECT_EQ(event.flags & hover_flag, 0) << index;
    } else {
      EXPECT_EQ(event.force, 0.0f) << index;
    }
  }
  EXPECT_TRUE(tilt_changes);
}

} // namespace
} // namespace tessaline::ipad_sim
