#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// The first frame of an image file, opened by the imaging component (a decoder and its frame 0).
class ImageFrame {
public:
  virtual ~ImageFrame() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  // The frame scaled to the target size (each target pixel the average of the source pixels it covers; no scaling
  // when the size is the frame's own) and converted to straight RGBA, 4 bytes a pixel, rows top to bottom without
  // gaps. A frame gives its pixels once.
  virtual Result<std::vector<std::uint8_t>> rgba_pixels(std::uint32_t target_width, std::uint32_t target_height) = 0;
};

// On Linux PNG files only: any other format fails as one the imaging component cannot decode.
Result<std::unique_ptr<ImageFrame>> open_image_frame(const std::filesystem::path& path);

} // namespace tessaline::platform
