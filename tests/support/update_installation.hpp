#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "tests/support/file_bytes.hpp"
#include "tests/support/update_release.hpp"

// Installations that an update works on: a version's five files under the names the receipts give them, and the
// signed receipts of 0.3.0 and 0.4.0 made from exactly those bytes.
namespace tessaline::testing {

// The three programs of a version; the two texts name the version themselves.
struct VersionPrograms {
  std::string receiver;
  std::string settings;
  std::string updater;
};

// A version's five files, name to bytes.
inline std::map<std::string, std::string> version_files(const std::string& version, const VersionPrograms& programs) {
  return {{"tessaline-app.exe", programs.receiver},
          {"tessaline-settings.exe", programs.settings},
          {"tessaline-updater.exe", programs.updater},
          {"README.txt", "Tessaline " + version + "\n"},
          {"THIRD_PARTY_NOTICES.txt", "notices " + version + "\n"}};
}

// Every program is the same runnable program with its name and the version appended: it still runs, and each
// program of each version has a digest of its own.
inline VersionPrograms programs_from(const std::string& program, const std::string& version) {
  return {program + "\ntessaline-app.exe " + version + "\n", program + "\ntessaline-settings.exe " + version + "\n",
          program + "\ntessaline-updater.exe " + version + "\n"};
}

// The bytes of a built program of this build (build/bin).
inline std::string built_program(const std::string& name) {
  return read_bytes(std::filesystem::path(TESSALINE_BIN_DIR) / name);
}

// Writes the files into `folder` (made first), the programs executable by their owner only.
inline void put_files(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) {
    write_bytes(folder / name, bytes);
    if (name.ends_with(".exe"))
      fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::replace);
  }
}

// A release's two packages: the installer ("setup.exe", for 0.3.0 also the offline "rollback-setup.exe") and the
// portable archive.
struct ReleasePackages {
  std::string setup;
  std::string portable;
};

// 0.3.0 installed in `root`/Tessaline (or `install_name`), the 0.4.0 files in `root`/candidate, and both receipts,
// signed by the test root key, whose inventories are those very files and whose artifacts are the packages given.
class TestInstallation {
public:
  TestInstallation(const std::filesystem::path& root, std::map<std::string, std::string> current,
                   std::map<std::string, std::string> next,
                   ReleasePackages current_packages = {std::string(3000, 'r'), std::string(2000, 'q')},
                   ReleasePackages next_packages = {std::string(5000, 's'), std::string(4000, 'p')},
                   const std::string& install_name = "Tessaline")
      : install(root / install_name), candidate_folder(root / "candidate"), current_files(std::move(current)),
        candidate_files(std::move(next)) {
    put_files(install, current_files);
    put_files(candidate_folder, candidate_files);
    this->current = make_test_release("0.3.0", current_files, std::move(current_packages.setup),
                                      std::move(current_packages.portable));
    candidate =
        make_test_release("0.4.0", candidate_files, std::move(next_packages.setup), std::move(next_packages.portable));
  }

  std::filesystem::path install;
  std::filesystem::path candidate_folder;
  std::map<std::string, std::string> current_files;
  std::map<std::string, std::string> candidate_files;
  TestRelease current;
  TestRelease candidate;
};

// The five files of 0.3.0 in `folder`. The receiver is the built one (linked where the file system allows, else
// copied) when `built_receiver` is set; every other file holds a short text of its own. Gives each file's bytes by
// name.
inline std::map<std::string, std::string> install_update_test_files(const std::filesystem::path& folder,
                                                                    bool built_receiver) {
  namespace fs = std::filesystem;
  auto files = version_files("0.3.0", {"receiver 0.3.0\n", "settings 0.3.0\n", "updater 0.3.0\n"});
  put_files(folder, files);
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
  return files;
}

} // namespace tessaline::testing
