// A wallpaper file of any content, as the desktop may name one: decoded and shrunk to the preview.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/settings/wallpaper_preview.hpp"
#include "fuzz/support/fuzz_input.hpp"

namespace {

// One scratch file per run, rewritten for every input.
const std::string& candidate_file() {
  static const std::string path = [] {
    std::string pattern = "/tmp/tessaline-fuzz-wallpaper-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
      std::abort();
    ::close(fd);
    std::atexit([] { std::remove(candidate_file().c_str()); });
    return pattern;
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(candidate_file().c_str(), "wb");
  if (file == nullptr)
    std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  if (const auto image = tessaline::settings::decode_wallpaper(candidate_file())) {
    tessaline::fuzz::require(image->width >= 1 && image->width <= 512 && image->height >= 1 && image->height <= 512,
                             "preview size out of range");
    tessaline::fuzz::require(image->pixels.size() == std::size_t{image->width} * image->height * 4,
                             "pixel count does not match the size");
  }
  return 0;
}
