/*
 * Lists processes by ID and program name in one pass over /proc. Processes may start or end during
 * the pass, so the result is no exact picture of one moment, and a process whose name cannot be
 * found is left out without an error.
 */
#include "platform/process_snapshot.hpp"

#include <dirent.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {
namespace {

std::optional<std::uint32_t> pid_of(std::string_view name) {
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // Keeps only folders of processes: "self", "12a" and "0" are all turned away.
  if (error != std::errc() || end != name.data() + name.size() || pid == 0)
    return std::nullopt;
  return pid;
}

std::optional<std::string> program_name(const std::string& proc) {
  std::error_code error;
  const auto image = std::filesystem::read_symlink(proc + "/exe", error);
  if (!error && image.has_filename())
    return image.filename().string();
  // The exe link may be unreadable for another account's process, so the first argument serves
  // instead. Kernel threads have an empty command line and get no name.
  std::ifstream in(proc + "/cmdline", std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first, '\0') || first.empty())
    return std::nullopt;
  return std::filesystem::path(first).filename().string();
}

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

Result<std::vector<ProcessSnapshotEntry>> snapshot_processes() {
  std::unique_ptr<DIR, CloseDirectory> proc(::opendir("/proc"));
  if (!proc)
    return linux_os::system_failure(errno);
  std::vector<ProcessSnapshotEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) {
      if (errno != 0)
        return fail("process enumeration failed: {}", linux_os::system_message(errno));
      return entries;
    }
    const auto pid = pid_of(entry->d_name);
    if (!pid)
      continue;
    if (auto name = program_name("/proc/" + std::string(entry->d_name)))
      entries.push_back({*pid, std::move(*name)});
  }
}

} // namespace tessaline::platform
