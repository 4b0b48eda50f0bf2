#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "tests/support/file_bytes.hpp"

namespace tessaline::testing {

// The five files of an installation that an update step works on, under the names the receipts give them. The
// receiver is the built one (linked where the file system allows, else copied) when `built_receiver` is set; every
// other file holds a short text of its own. Gives each file's bytes by name.
inline std::map<std::string, std::string> install_update_test_files(const std::filesystem::path& folder,
                                                                    bool built_receiver) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  std::map<std::string, std::string> files = {
      {"tessaline-app.exe", "receiver 0.3.0\n"},      {"tessaline-settings.exe", "settings 0.3.0\n"},
      {"tessaline-updater.exe", "updater 0.3.0\n"},   {"README.txt", "Tessaline 0.3.0\n"},
      {"THIRD_PARTY_NOTICES.txt", "notices 0.3.0\n"},
  };
  for (const auto& [name, bytes] : files)
    write_bytes(folder / name, bytes);
  if (built_receiver) {
    const fs::path built = fs::path(TESSALINE_BIN_DIR) / "tessaline-app";
    const fs::path installed = folder / "tessaline-app.exe";
    fs::remove(installed);
    std::error_code error;
    fs::create_hard_link(built, installed, error);
    if (error)
      fs::copy_file(built, installed);
    files["tessaline-app.exe"] = read_bytes(installed);
  }
  for (const auto& [name, bytes] : files)
    if (name.ends_with(".exe"))
      fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
  return files;
}

} // namespace tessaline::testing
