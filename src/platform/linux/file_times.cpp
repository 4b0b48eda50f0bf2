#include "platform/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

namespace {
// Seconds from 1601-01-01 (the Windows file time epoch) to 1970-01-01.
constexpr std::uint64_t seconds_1601_to_1970 = 11'644'473'600;
} // namespace

std::optional<FileMetadata> file_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec) + seconds_1601_to_1970;
  auto ticks = seconds * 10'000'000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
  return FileMetadata{ticks};
}

Result<void> check_file_opens(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return linux_os::system_failure(errno);
  ::close(fd);
  return {};
}

} // namespace tessaline::platform
