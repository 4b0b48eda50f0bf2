#include "platform/image_decoding.hpp"

#include <csetjmp>
#include <cstdio>
#include <limits>

#include <png.h>

// libpng reports errors by a long jump back into the function that armed it, so every function below that arms one
// keeps the objects with destructors out of the jumped-over part: buffers are made before and used after.
namespace tessaline::platform {
namespace {

// An interlaced image arrives in passes over the whole picture and so has to be held whole; beyond this it is
// refused rather than risking the memory of the settings program.
constexpr std::uint64_t interlaced_limit = std::uint64_t{1} << 28;

[[noreturn]] void on_png_error(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void on_png_warning(png_structp /*png*/, png_const_charp /*message*/) {}

// Sums of the source pixels that fall into one row of target pixels.
struct RowSums {
  std::vector<std::uint64_t> sums;    // 4 per target column
  std::vector<std::uint64_t> columns; // source pixels per target column
};

class PngFrame final : public ImageFrame {
public:
  PngFrame(std::FILE* file, png_structp png, png_infop info) : file_(file), png_(png), info_(info) {}
  ~PngFrame() override {
    png_destroy_read_struct(&png_, &info_, nullptr);
    std::fclose(file_);
  }
  PngFrame(const PngFrame&) = delete;
  PngFrame& operator=(const PngFrame&) = delete;

  bool read_header() {
    if (setjmp(png_jmpbuf(png_)))
      return false;
    png_init_io(png_, file_);
    png_set_sig_bytes(png_, 8);
    png_read_info(png_, info_);
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
    interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    // Whatever the stored form, rows come out as 8-bit straight RGBA.
    png_set_expand(png_);
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_add_alpha(png_, 0xff, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    return png_get_rowbytes(png_, info_) == std::size_t{width_} * 4;
  }

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }

  Result<std::vector<std::uint8_t>> rgba_pixels(std::uint32_t target_width, std::uint32_t target_height) override {
    if (consumed_)
      return fail("the image's pixels were read already");
    consumed_ = true;
    if (target_width == 0 || target_height == 0 || target_width > width_ || target_height > height_)
      return fail("image scaling only shrinks");
    const std::uint64_t image_bytes = std::uint64_t{width_} * 4 * height_;
    if (interlaced_ && image_bytes > interlaced_limit)
      return fail("interlaced image too large to decode");

    std::vector<std::uint8_t> rows(interlaced_ ? image_bytes : std::size_t{width_} * 4);
    std::vector<std::uint8_t*> row_pointers(interlaced_ ? height_ : 1);
    for (std::size_t y = 0; y < row_pointers.size(); ++y)
      row_pointers[y] = rows.data() + y * std::size_t{width_} * 4;
    std::vector<std::uint8_t> out(std::size_t{target_width} * 4 * target_height);
    RowSums sums{std::vector<std::uint64_t>(std::size_t{target_width} * 4), std::vector<std::uint64_t>(target_width)};
    for (std::uint32_t x = 0; x < width_; ++x)
      ++sums.columns[target_of(x, width_, target_width)];

    if (!read_rows(row_pointers.data(), out.data(), target_width, target_height, sums))
      return fail("the image could not be decoded");
    return out;
  }

private:
  static std::uint32_t target_of(std::uint32_t source, std::uint32_t source_size, std::uint32_t target_size) {
    return static_cast<std::uint32_t>(std::uint64_t{source} * target_size / source_size);
  }

  // Adds one source row to the sums of its target row and writes that target row out once its last source row
  // has come.
  void take_row(const std::uint8_t* row, std::uint32_t y, std::uint8_t* out, std::uint32_t target_width,
                std::uint32_t target_height, RowSums& sums) const {
    const auto target_y = target_of(y, height_, target_height);
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::uint64_t* sum = &sums.sums[std::size_t{target_of(x, width_, target_width)} * 4];
      for (int channel = 0; channel < 4; ++channel)
        sum[channel] += row[std::size_t{x} * 4 + channel];
    }
    if (y + 1 != height_ && target_of(y + 1, height_, target_height) == target_y)
      return;
    const std::uint64_t first_row = (std::uint64_t{target_y} * height_ + target_height - 1) / target_height;
    const std::uint64_t source_rows = y + 1 - first_row;
    std::uint8_t* target = out + std::size_t{target_y} * target_width * 4;
    for (std::size_t i = 0; i < sums.sums.size(); ++i) {
      const std::uint64_t count = sums.columns[i / 4] * source_rows;
      target[i] = static_cast<std::uint8_t>((sums.sums[i] + count / 2) / count);
      sums.sums[i] = 0;
    }
  }

  bool read_rows(std::uint8_t** row_pointers, std::uint8_t* out, std::uint32_t target_width,
                 std::uint32_t target_height, RowSums& sums) {
    if (setjmp(png_jmpbuf(png_)))
      return false;
    if (interlaced_) {
      png_read_image(png_, row_pointers);
      for (std::uint32_t y = 0; y < height_; ++y)
        take_row(row_pointers[y], y, out, target_width, target_height, sums);
    } else {
      for (std::uint32_t y = 0; y < height_; ++y) {
        png_read_row(png_, row_pointers[0], nullptr);
        take_row(row_pointers[0], y, out, target_width, target_height, sums);
      }
    }
    return true;
  }

  std::FILE* file_;
  png_structp png_;
  png_infop info_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool interlaced_ = false;
  bool consumed_ = false;
};

} // namespace

Result<std::unique_ptr<ImageFrame>> open_image_frame(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return fail("cannot open image {}", path.string());
  png_byte signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    return fail("not a PNG image: {}", path.string());
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(file);
    return fail("out of memory for image {}", path.string());
  }
  auto frame = std::make_unique<PngFrame>(file, png, info);
  if (!frame->read_header())
    return fail("not a readable PNG image: {}", path.string());
  return frame;
}

} // namespace tessaline::platform
