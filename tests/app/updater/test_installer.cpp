// The test installer the updater tests install as "setup.exe" and "rollback-setup.exe" (a program rather than a
// script: the verified launch checks that what runs is the verified file itself, and a script runs as its
// interpreter). It writes each argument on a line of its own and then "cwd=" and its working folder into the file
// "/LOG=" names, waits while the file TESSALINE_TEST_INSTALLER_WAIT names does not exist (when it names one), copies
// the five files of a version into "/DIR=", each through a temporary name and a rename, and ends with the code
// TESSALINE_TEST_INSTALLER_EXIT gives (0 without; as "rollback-setup.exe" TESSALINE_TEST_ROLLBACK_EXIT, when set, wins,
// so that a run of real processes can fail the update and not its rollback), reported through TESSALINE_EXIT_CODE_FD as
// Windows codes are. The files come from TESSALINE_TEST_INSTALLER_FILES as "setup.exe", from
// TESSALINE_TEST_ROLLBACK_FILES as "rollback-setup.exe". Like the real installer it leaves its uninstaller's files
// ("unins000.exe", "unins000.dat") in
// "/DIR=" and registers the folder as its installation (the registry stand-in's "InstallLocation"). It runs for at
// least 200 ms, as a real installer does: the updater reads what it started right after the start, and a program
// that has already ended by then (quick enough on a loaded machine) has no identity left to read on Linux.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/install_facts.hpp"
#include "platform/registry.hpp"

namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

} // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  const auto finish = [&](int status) {
    std::this_thread::sleep_until(started + std::chrono::milliseconds(200));
    return status;
  };
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string dir;
  std::string log;
  for (const auto& argument : arguments) {
    if (argument.starts_with("/DIR="))
      dir = argument.substr(5);
    if (argument.starts_with("/LOG="))
      log = argument.substr(5);
  }
  if (dir.empty() || log.empty())
    return finish(2);
  {
    std::ofstream out(log);
    for (const auto& argument : arguments)
      out << argument << '\n';
    out << "cwd=" << fs::current_path().string() << '\n';
  }
  const std::string wait = environment("TESSALINE_TEST_INSTALLER_WAIT");
  const auto end = started + std::chrono::minutes(2);
  while (!wait.empty() && !fs::exists(wait) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const bool rollback = fs::path(argv[0]).filename() == "rollback-setup.exe";
  const fs::path files = environment(rollback ? "TESSALINE_TEST_ROLLBACK_FILES" : "TESSALINE_TEST_INSTALLER_FILES");
  for (const char* name : {"tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe", "README.txt",
                           "THIRD_PARTY_NOTICES.txt"}) {
    const fs::path temporary = fs::path(dir) / (std::string(".setup-") + name);
    std::error_code error;
    fs::copy_file(files / name, temporary, fs::copy_options::overwrite_existing, error);
    if (error)
      return finish(1);
    fs::rename(temporary, fs::path(dir) / name, error);
    if (error)
      return finish(1);
  }

  for (const char* name : {"unins000.exe", "unins000.dat"})
    std::ofstream(fs::path(dir) / name) << "uninstaller\n";
  using namespace tessaline::platform;
  if (!write_registry_text(RegistryRoot::current_user, installer_registration_key(), "InstallLocation", dir))
    return finish(1);

  std::string code = environment("TESSALINE_TEST_INSTALLER_EXIT");
  if (const std::string rollback_code = environment("TESSALINE_TEST_ROLLBACK_EXIT"); rollback && !rollback_code.empty())
    code = rollback_code;
  const std::string report_fd = environment("TESSALINE_EXIT_CODE_FD");
  if (!code.empty() && !report_fd.empty()) {
    const int fd = std::atoi(report_fd.c_str());
    if (::write(fd, code.data(), code.size()) != static_cast<ssize_t>(code.size()))
      return finish(1);
  }
  return finish(0);
}
