#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/tray_host.hpp"
#include "support/result.hpp"

namespace tessaline::tray {

// An icon as 8-bit RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct DecodedIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes a PNG that must hold 8-bit RGBA pixels. Errors: "embedded Tessaline icon must be a valid PNG: …",
// "embedded Tessaline icon must use 8-bit RGBA", "embedded Tessaline icon must decode: …".
Result<DecodedIcon> decode_icon_png(std::span<const unsigned char> png);

// The icon compiled into the program. It is part of the build, so a failure is a broken build: the process stops
// with the error.
DecodedIcon decode_embedded_icon();

// The embedded icon as the tray's picture; a picture whose pixels do not fill its size stops the process as well.
platform::TrayIconImage tray_icon_image();

} // namespace tessaline::tray
