#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tessaline::testing {

// The built receiver in an installation folder of its own. The update start-up gate and the pending update marker
// live beside the program, so receivers started from the build folder itself would share them with every other test
// and with a receiver the user runs. A hard link where the file system allows one (the program's folder is then the
// link's folder all the same), else a copy; never a symbolic link, which the program would resolve back to the build.
inline std::filesystem::path install_receiver(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path built = std::filesystem::path(TESSALINE_BIN_DIR) / "tessaline-app";
  const std::filesystem::path installed = folder / "tessaline-app";
  // A test that starts its receiver again runs the same installation.
  if (std::filesystem::exists(installed))
    return installed;
  std::error_code error;
  std::filesystem::create_hard_link(built, installed, error);
  if (error)
    std::filesystem::copy_file(built, installed);
  return installed;
}

} // namespace tessaline::testing
