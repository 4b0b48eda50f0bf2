#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline::fuzz {

// A fresh folder of its own under the temporary folder, for a harness that reads real files or sockets; made once
// per run by the caller's static.
inline std::filesystem::path make_scratch_folder(std::string_view name) {
  std::string made =
      (std::filesystem::temp_directory_path() / ("tessaline-fuzz-" + std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(made.data()) == nullptr)
    std::abort();
  return made;
}

} // namespace tessaline::fuzz
