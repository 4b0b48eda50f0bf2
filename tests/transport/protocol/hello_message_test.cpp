/*
 * Checks the 16-byte hello in both directions, and the texts of the frame errors its decoder
 * returns. Most decode tests start from the bytes of ipad_hello and overwrite single offsets, so a
 * failure points at one field. The encode tests compare whole arrays for the USB and Wi-Fi links
 * and then send a message through encode_hello and back. The error table covers the display form,
 * the debug form and the conversion to a general error.
 */
#include "transport/protocol/hello_message.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace tessaline::protocol {
namespace {

// Numbers are little-endian: 0x00, 0x08 at offset 8 is 0x0800 = 2048, and 0x00, 0x06 at offset 10
// is 1536. The side is at offset 6, the pencil type at 12 and the opaque byte at 13. The tests
// below patch these offsets, so the layout must stay as it is.
std::vector<std::uint8_t> ipad_hello() {
  // TSLN, version 2, side 0, reserved 9 (not checked), 2048 x 1536, Pencil2, opaque 7, reserved.
  return {'T', 'S', 'L', 'N', 2, 0, 0, 9, 0x00, 0x08, 0x00, 0x06, 2, 7, 0xAA, 0xBB};
}

TEST(Hello, DecodesAnIpadHello) {
  auto hello = decode_hello(ipad_hello());
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, (HelloMessage{.version = 2,
                                  .width = 2048,
                                  .height = 1536,
                                  .opaque = 7,
                                  .pencil_type = PencilType::Pencil2,
                                  .side = Side::Ipad}));
  auto longer = ipad_hello();
  longer.push_back(0);
  EXPECT_TRUE(decode_hello(longer)); // the transports refuse the length, not the decoder
}

TEST(Hello, RefusesInCheckOrder) {
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    const char* error;
  };
  // Both the first and the last magic byte are changed in turn, which shows that all four are
  // compared and not just a prefix. Tags are reported in hex without padding, so 3 reads 0x3.
  const Case cases[] = {
      {0, 'X', "bad magic"},
      {3, 'n', "bad magic"},
      {6, 3, "unknown tag 0x3 in field 'Side'"},
      {6, 0xFF, "unknown tag 0xff in field 'Side'"},
      {12, 0, "unknown tag 0x0 in field 'PencilType'"},
      {12, 5, "unknown tag 0x5 in field 'PencilType'"},
  };
  for (const auto& c : cases) {
    auto body = ipad_hello();
    body[c.offset] = c.value;
    auto hello = decode_hello(body);
    ASSERT_FALSE(hello) << c.error;
    EXPECT_EQ(hello.error().message(), c.error);
  }
  // Two faults at once show the order: the magic is reported before the side. Cutting the same
  // body to 15 bytes then shows that the length is checked before the magic, which is still wrong
  // at that point.
  auto body = ipad_hello();
  body[0] = 'X';
  body[6] = 7;
  EXPECT_EQ(decode_hello(body).error().message(), "bad magic");
  body.resize(15);
  EXPECT_EQ(decode_hello(body).error().message(), "frame truncated: expected at least 16 bytes, got 15");
  EXPECT_EQ(decode_hello(body).error().debug_string(), "Truncated { expected: 16, got: 15 }");
}

TEST(Hello, SideOneDecodes) {
  auto body = ipad_hello();
  body[6] = 1;
  ASSERT_TRUE(decode_hello(body));
  EXPECT_EQ(decode_hello(body)->side, Side::Unused);
}

TEST(Hello, ReceiverHelloBytes) {
  // The two links differ only at offsets 12 and 13, and the receiver sends zero for width and
  // height.
  const std::array<std::uint8_t, 16> usb = {'T', 'S', 'L', 'N', 2, 0, 2, 0, 0, 0, 0, 0, 1, 4, 0, 0};
  const std::array<std::uint8_t, 16> wifi = {'T', 'S', 'L', 'N', 2, 0, 2, 0, 0, 0, 0, 0, 3, 3, 0, 0};
  EXPECT_EQ(encode_hello(receiver_hello(HelloLink::Usb)), usb);
  EXPECT_EQ(encode_hello(receiver_hello(HelloLink::Wifi)), wifi);
}

TEST(Hello, RoundTripsAndZeroesTheReservedBytes) {
  // Multi-byte fields get values that would show a swapped or truncated byte, such as 0xBEEF. The
  // decoder hands this version back as it came, without refusing it.
  HelloMessage hello{.version = 0xBEEF,
                     .width = 1,
                     .height = 0xFFFF,
                     .opaque = 0xFE,
                     .pencil_type = PencilType::UsbC,
                     .side = Side::Receiver};
  auto bytes = encode_hello(hello);
  EXPECT_EQ(bytes[7], 0);
  EXPECT_EQ(bytes[14], 0);
  EXPECT_EQ(bytes[15], 0);
  EXPECT_EQ(decode_hello(bytes), hello);
}

TEST(FrameError, DisplayAndDebugForms) {
  struct Case {
    FrameError error;
    const char* text;
    const char* debug;
  };
  // The same tag appears in two bases: 12 is 0xc in the display text but 12 in the debug text. The
  // debug form also puts quotes around strings.
  const Case cases[] = {
      {{FrameError::Truncated{16, 3}},
       "frame truncated: expected at least 16 bytes, got 3",
       "Truncated { expected: 16, got: 3 }"},
      {{FrameError::BadMagic{}}, "bad magic", "BadMagic"},
      {{FrameError::UnknownTag{"EventType", 12}},
       "unknown tag 0xc in field 'EventType'",
       "UnknownTag { field: \"EventType\", tag: 12 }"},
      {{FrameError::InvalidNumeric{"scroll metadata"}},
       "invalid numeric value in field 'scroll metadata'",
       "InvalidNumeric { field: \"scroll metadata\" }"},
      {{FrameError::Json{"expected value at line 1 column 1"}},
       "json decode: expected value at line 1 column 1",
       "Json(\"expected value at line 1 column 1\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    EXPECT_EQ(c.error.to_error().message, c.text);
  }
  EXPECT_EQ(pencil_type_name(PencilType::UsbC), "UsbC");
  EXPECT_EQ(side_name(Side::Receiver), "Receiver");
}

} // namespace
} // namespace tessaline::protocol
