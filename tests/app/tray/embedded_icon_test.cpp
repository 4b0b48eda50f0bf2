/*
 * Checks the tray icon in three forms: the stored PNG bytes, the picture decoded from them, and
 * the copy handed to the tray. The decoder is also given small pictures from png_of and damaged
 * bytes. There the error text tells which step refused the input: reading the header, checking the
 * format or decoding the pixels.
 */
#include "app/tray/embedded_icon.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include "app/tray/embedded_icon_bytes.hpp"

namespace tessaline::tray {
namespace {

// A small PNG of `format` written with libpng.
std::vector<unsigned char> png_of(std::uint32_t format, std::size_t channels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 3;
  image.format = format;
  const std::vector<unsigned char> pixels(4 * 3 * channels, 0x80);
  // With a null buffer libpng only reports the needed size in length; the second call writes into
  // a buffer of that size.
  png_alloc_size_t length = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr));
  std::vector<unsigned char> png(length);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &length, 0, pixels.data(), 0, nullptr));
  png.resize(length);
  return png;
}

TEST(EmbeddedIcon, IsA256By256RgbaPicture) {
  const auto png = embedded_icon_png();
  // The 8 signature bytes and the 25-byte IHDR chunk make 33, so offsets 24, 25 and 28 below
  // exist.
  ASSERT_GT(png.size(), 33u);
  // The header as stored: 8-bit samples, colour type 6 (RGBA), not interlaced.
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
  EXPECT_EQ(png[28], 0);
  const auto icon = decode_embedded_icon();
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  EXPECT_EQ(icon.rgba.size(), 262'144u);
  // Transparent corners around an opaque tablet.
  EXPECT_EQ(icon.rgba[3], 0);
  // Row 128, column 128 starts at (128 * 256 + 128) * 4 = 131584; its alpha is three bytes on.
  EXPECT_EQ(icon.rgba[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(EmbeddedIcon, TrayPictureCarriesTheDecodedPixels) {
  const auto image = tray_icon_image();
  EXPECT_EQ(image.rgba, decode_embedded_icon().rgba);
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
}

TEST(IconDecoding, RefusesAnythingButEightBitRgba) {
  EXPECT_EQ(decode_icon_png(png_of(PNG_FORMAT_RGB, 3)).error().message, "embedded Tessaline icon must use 8-bit RGBA");
  EXPECT_EQ(decode_icon_png(png_of(PNG_FORMAT_GA, 2)).error().message, "embedded Tessaline icon must use 8-bit RGBA");
  const auto rgba = decode_icon_png(png_of(PNG_FORMAT_RGBA, 4));
  ASSERT_TRUE(rgba) << rgba.error().message;
  EXPECT_EQ(rgba->rgba, std::vector<std::uint8_t>(4 * 3 * 4, 0x80));
}

TEST(IconDecoding, BrokenBytesAreNoPng) {
  const std::vector<unsigned char> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_TRUE(decode_icon_png(garbage).error().message.starts_with("embedded Tessaline icon must be a valid PNG: "));
  auto cut = png_of(PNG_FORMAT_RGBA, 4);
  // The closing IEND chunk takes 12 bytes, so the other 8 come off the pixel chunk.
  cut.resize(cut.size() - 20); // the header survives, the pixels do not
  EXPECT_TRUE(decode_icon_png(cut).error().message.starts_with("embedded Tessaline icon must decode: "));
}

} // namespace
} // namespace tessaline::tray
