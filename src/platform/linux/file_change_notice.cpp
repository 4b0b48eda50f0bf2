#include "platform/linux/file_change_notice.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessaline::platform::linux_desktop {
namespace {

// Everything that can give the folder's entry of that name other contents, or take the folder away.
constexpr std::uint32_t watched = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After one of these the queue no longer covers the file: lost notices, or the folder gone or moved.
constexpr std::uint32_t coverage_lost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

} // namespace

FileChangeNotice::FileChangeNotice(const std::filesystem::path& file) {
  // A link's target changes without a notice on the link's folder.
  struct stat link {};
  if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    return;
  name_ = file.filename().string();
  if (name_.empty())
    return;
  auto folder = file.parent_path();
  if (folder.empty())
    folder = ".";
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0)
    return;
  if (::inotify_add_watch(fd, folder.c_str(), watched) < 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileChangeNotice::~FileChangeNotice() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool FileChangeNotice::changed() {
  if (fd_ < 0)
    return true;
  bool touched = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return touched;
    if (got <= 0)
      break; // an unreadable queue tells nothing any more
    for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer + offset, sizeof event);
      if (event.mask & coverage_lost) {
        ::close(fd_);
        fd_ = -1;
        return true;
      }
      const char* name = buffer + offset + sizeof(inotify_event);
      if (event.len > 0 && name_ == std::string_view(name, ::strnlen(name, event.len)))
        touched = true;
      offset += sizeof(inotify_event) + event.len;
    }
  }
  ::close(fd_);
  fd_ = -1;
  return true;
}

} // namespace tessaline::platform::linux_desktop
