#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace tessaline::testing {

// The whole file as bytes; empty when it cannot be read. Copied in blocks: the tests read programs of several
// megabytes many times, which a character at a time makes slow in an unoptimised build.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in)
    bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Replaces the file with exactly `bytes`, making its folder first.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace tessaline::testing
