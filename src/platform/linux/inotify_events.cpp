#include "platform/linux/inotify_events.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tessaline::platform::linux_desktop {

namespace {

constexpr std::uint32_t watched = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t coverage_lost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

} // namespace

InotifyFileWatch open_inotify_file_watch(const std::filesystem::path& file) {
  struct stat link {};
  if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    return {};
  auto name = file.filename().string();
  if (name.empty())
    return {};
  auto folder = file.parent_path();
  if (folder.empty())
    folder = ".";
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0)
    return {};
  if (::inotify_add_watch(fd, folder.c_str(), watched) < 0) {
    ::close(fd);
    return {};
  }
  return {fd, std::move(name)};
}

InotifyScan scan_inotify_events(const char* bytes, std::size_t size, std::string_view name) {
  InotifyScan scan;
  for (std::size_t offset = 0; offset + sizeof(inotify_event) <= size;) {
    inotify_event event{};
    std::memcpy(&event, bytes + offset, sizeof event);
    if (event.mask & coverage_lost) {
      scan.lost = true;
      return scan;
    }
    const char* entry = bytes + offset + sizeof(inotify_event);
    if (event.len > 0 && name == std::string_view(entry, ::strnlen(entry, event.len)))
      scan.touched = true;
    offset += sizeof(inotify_event) + event.len;
  }
  return scan;
}

} // namespace tessaline::platform::linux_desktop
