#include "platform/linux/file_change_notice.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/linux/inotify_events.hpp"

namespace tessaline::platform::linux_desktop {

FileChangeNotice::FileChangeNotice(const std::filesystem::path& file) {
  auto watch = open_inotify_file_watch(file);
  fd_ = watch.fd;
  name_ = std::move(watch.name);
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
    const auto scan = scan_inotify_events(buffer, static_cast<std::size_t>(got), name_);
    if (scan.lost) {
      ::close(fd_);
      fd_ = -1;
      return true;
    }
    touched = touched || scan.touched;
  }
  ::close(fd_);
  fd_ = -1;
  return true;
}

} // namespace tessaline::platform::linux_desktop
