// The tray icon: a slate tablet with a teal stroke across its screen and a Pencil at its corner, drawn with
// signed distances so every edge is smoothed. Written as an 8-bit RGBA PNG and as a C++ source holding its bytes.

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Width and height in pixels. The shapes in draw() use absolute coordinates on this 256 grid, so
// changing the number alone crops the picture or adds a margin; it does not scale it.
constexpr int size = 256;

struct Colour {
  float r, g, b;
};

// Starts fully transparent. Keeping colour premultiplied lets paint() blend the colour channels
// and alpha by the same formula.
struct Pixel {
  float r = 0, g = 0, b = 0, a = 0; // premultiplied
};

// Source-over with `coverage` of an opaque colour.
void paint(Pixel& pixel, Colour colour, float coverage) {
  coverage = std::clamp(coverage, 0.0f, 1.0f);
  // Half coverage of a red of 0.17 on an empty pixel gives r = 0.085 and a = 0.5; draw() later
  // divides the two and gets 0.17 back.
  pixel.r = colour.r * coverage + pixel.r * (1 - coverage);
  pixel.g = colour.g * coverage + pixel.g * (1 - coverage);
  pixel.b = colour.b * coverage + pixel.b * (1 - coverage);
  pixel.a = coverage + pixel.a * (1 - coverage);
}

float coverage_of(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Measures to a box shrunk by the radius, then subtracts the radius to round the corners. For the
// tablet body at x = 240, y = 128, qx is 26 and qy is -70, so the result is 26 + 0 - 26 = 0,
// exactly on the right edge.
float rounded_box(float x, float y, float cx, float cy, float half_w, float half_h, float radius) {
  const float qx = std::abs(x - cx) - half_w + radius;
  const float qy = std::abs(y - cy) - half_h + radius;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  // The min term counts only inside the shrunk box, where outside is 0; it keeps the distance
  // negative there.
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Unsigned distance to the line from a to b. Clamping t to the ends makes anything thickened from
// it round-ended. The two points must differ, or the division is by zero.
float segment(float x, float y, float ax, float ay, float bx, float by) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - t * dx, py - t * dy);
}

// Distance to the stroke, a wave across the screen, as the nearest of its short pieces.
float wave(float x, float y) {
  float best = 1e9f;
  float last_x = 62, last_y = 150;
  for (int step = 1; step <= 64; ++step) {
    const float t = static_cast<float>(step) / 64.0f;
    // The curve runs from (62, 150) to (194, 194). Rows grow downwards, so it first climbs to
    // about y = 119 at a third of the way and then drops. x advances at each step, so no piece has
    // zero length.
    const float next_x = 62 + t * 132;
    const float next_y = 150 - 34 * std::sin(t * 3.14159265f * 1.5f) + 10 * t;
    best = std::min(best, segment(x, y, last_x, last_y, next_x, next_y));
    last_x = next_x;
    last_y = next_y;
  }
  return best;
}

std::vector<std::uint8_t> draw() {
  const Colour body{0.17f, 0.20f, 0.25f}, screen{0.93f, 0.95f, 0.97f}, stroke{0.05f, 0.62f, 0.60f},
      pencil{0.98f, 0.98f, 0.99f}, tip{0.36f, 0.40f, 0.47f};
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      // Samples at the pixel's centre. The shapes are then painted back to front, each covering
      // the ones before it.
      const float x = column + 0.5f, y = row + 0.5f;
      Pixel pixel;
      paint(pixel, body, coverage_of(rounded_box(x, y, 128, 128, 112, 96, 26)));
      paint(pixel, screen, coverage_of(rounded_box(x, y, 128, 128, 94, 78, 10)));
      // Subtracting 9 thickens the line into a stroke 18 pixels wide.
      paint(pixel, stroke, coverage_of(wave(x, y) - 9));
      // The Pencil: a capsule at the upper right corner with its grey tip pointing at the screen.
      paint(pixel, tip, coverage_of(segment(x, y, 200, 62, 188, 78) - 5));
      // Painted after the tip, so it hides the end of the tip that lies under the capsule.
      paint(pixel, pencil, coverage_of(segment(x, y, 236, 14, 202, 60) - 11));
      // Taking the absolute distance to the capsule's edge and subtracting 1.5 leaves a ring 3
      // pixels wide, the Pencil's outline.
      paint(pixel, body, coverage_of(std::abs(segment(x, y, 236, 14, 202, 60) - 11) - 1.5f));
      auto* out = &rgba[(static_cast<std::size_t>(row) * size + column) * 4];
      // Stored straight, not premultiplied, as PNG keeps it.
      const float alpha = pixel.a;
      // A fully transparent pixel gives 0 and so avoids dividing by zero; the clamp absorbs float
      // rounding just above 1.
      const auto channel = [alpha](float premultiplied) {
        return static_cast<std::uint8_t>(
            std::lround(alpha > 0 ? std::clamp(premultiplied / alpha, 0.0f, 1.0f) * 255 : 0.0f));
      };
      out[0] = channel(pixel.r);
      out[1] = channel(pixel.g);
      out[2] = channel(pixel.b);
      out[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return rgba;
}

bool encode(const std::vector<std::uint8_t>& rgba, std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t length = 0;
  // With no buffer, libpng only reports the size needed; the second call does the writing. A row
  // stride of 0 means the rows are tightly packed.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, rgba.data(), 0, nullptr))
    return false;
  png.resize(length);
  if (!png_image_write_to_memory(&image, png.data(), &length, 0, rgba.data(), 0, nullptr))
    return false;
  // Trims the buffer to the length the second call reports as written.
  png.resize(length);
  return true;
}

bool write_source(const std::string& path, const std::vector<std::uint8_t>& png) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "// Written by tessaline-icon-art at build time.\n"
         "#include \"app/tray/embedded_icon_bytes.hpp\"\n\n"
         "namespace tessaline::tray {\nnamespace {\nconstexpr unsigned char icon_png[] = {";
  for (std::size_t index = 0; index < png.size(); ++index) {
    if (index % 16 == 0)
      out << "\n";
    // Without the cast the stream would print the byte as a character, not as a number.
    out << static_cast<unsigned>(png[index]) << ",";
  }
  out << "\n};\n}\n\nstd::span<const unsigned char> embedded_icon_png() { return icon_png; }\n\n"
         "} // namespace tessaline::tray\n";
  // Flushing here brings a late write error into the return value.
  return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tessaline-icon-art OUTPUT.png OUTPUT.cpp\n");
    return 2;
  }
  std::vector<std::uint8_t> png;
  if (!encode(draw(), png)) {
    std::fprintf(stderr, "tessaline-icon-art: the PNG could not be encoded\n");
    return 1;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The image was encoded before either file was opened, so an encoding failure leaves old outputs
  // alone. If the PNG cannot be written, the source file is not attempted.
  if (!file.flush() || !write_source(argv[2], png)) {
    std::fprintf(stderr, "tessaline-icon-art: could not write the output\n");
    return 1;
  }
  return 0;
}
