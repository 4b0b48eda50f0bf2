/*
 * Unpacks the PNG built into the program into RGBA pixels through libpng's simplified API. The
 * decoder hands failures back as a Result, and the two callers below it turn a failure into a
 * logged abort, so whatever they return can be used without a check.
 */
#include "app/tray/embedded_icon.hpp"

#include <png.h>

#include <cstdlib>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/tray/embedded_icon_bytes.hpp"

namespace tessaline::tray {

Result<DecodedIcon> decode_icon_png(std::span<const unsigned char> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return fail("embedded Tessaline icon must be a valid PNG: {}", image.message);
  // The format read from the header is the file's own: anything but 8-bit colour with alpha is refused rather
  // than converted.
  if (image.format != PNG_FORMAT_RGBA) {
    // Stopping between begin and finish leaves libpng's read state allocated, so it is released
    // here; png_image_finish_read releases it itself.
    png_image_free(&image);
    return fail("embedded Tessaline icon must use 8-bit RGBA");
  }
  DecodedIcon icon;
  icon.width = image.width;
  icon.height = image.height;
  // The buffer must be sized before the finishing call, whose row stride of 0 means tightly packed
  // rows: 32×32 pixels take 4096 bytes.
  icon.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr))
    return fail("embedded Tessaline icon must decode: {}", image.message);
  return icon;
}

namespace {

[[noreturn]] void stop(const std::string& message) {
  spdlog::critical("{}", message);
  std::abort();
}

} // namespace

DecodedIcon decode_embedded_icon() {
  auto icon = decode_icon_png(embedded_icon_png());
  if (!icon)
    stop(icon.error().message);
  return std::move(*icon);
}

platform::TrayIconImage tray_icon_image() {
  auto icon = decode_embedded_icon();
  // Widened before multiplying, so the product isn't cut to 32 bits where size_t is larger.
  const auto expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.rgba.size() != expected)
    stop(fmt::format("embedded Tessaline tray icon must be valid RGBA: {} bytes for {}×{} pixels", icon.rgba.size(),
                     icon.width, icon.height));
  return platform::TrayIconImage{std::move(icon.rgba), icon.width, icon.height};
}

} // namespace tessaline::tray
