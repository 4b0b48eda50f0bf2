#include "platform/named_mutex.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/system_error.hpp"
#include "platform/runtime_directory.hpp"

namespace tessaline::platform {

// A named mutex is an flock on its own file. Each acquisition opens a fresh descriptor, so two acquisitions in
// one process exclude each other like two handles would, and the kernel drops the lock of a holder that died:
// the next acquisition then simply succeeds, which is the abandoned case.
struct NamedMutexAccess {
  static NamedMutexGuard make(int fd) { return NamedMutexGuard(fd); }

  static Result<int> open_mutex_file(std::string_view name) {
    auto path = named_object_path(name, ".mutex");
    if (!path)
      return std::unexpected(path.error());
    int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return linux_os::system_failure(errno);
    return fd;
  }

  // Returns true when locked, false when busy (only with LOCK_NB).
  static Result<bool> lock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
      if (errno == EINTR)
        continue;
      if (errno == EWOULDBLOCK)
        return false;
      return linux_os::system_failure(errno);
    }
    return true;
  }
};

NamedMutexGuard::NamedMutexGuard(NamedMutexGuard&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NamedMutexGuard& NamedMutexGuard::operator=(NamedMutexGuard&& other) noexcept {
  if (this != &other) {
    (void)release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

NamedMutexGuard::~NamedMutexGuard() { (void)release(); }

Result<void> NamedMutexGuard::release() {
  if (handle_ < 0)
    return {};
  int fd = static_cast<int>(std::exchange(handle_, -1));
  int unlock_error = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
  int close_error = ::close(fd) == 0 ? 0 : errno;
  if (unlock_error != 0)
    return linux_os::system_failure(unlock_error);
  if (close_error != 0)
    return linux_os::system_failure(close_error);
  return {};
}

Result<NamedMutexGuard> acquire_named_mutex(std::string_view name) {
  auto fd = NamedMutexAccess::open_mutex_file(name);
  if (!fd)
    return std::unexpected(fd.error());
  auto guard = NamedMutexAccess::make(*fd);
  TRY_VOID(NamedMutexAccess::lock(*fd, LOCK_EX));
  return guard;
}

Result<std::optional<NamedMutexGuard>> try_acquire_named_mutex(std::string_view name) {
  auto fd = NamedMutexAccess::open_mutex_file(name);
  if (!fd)
    return std::unexpected(fd.error());
  auto guard = NamedMutexAccess::make(*fd);
  auto locked = NamedMutexAccess::lock(*fd, LOCK_EX | LOCK_NB);
  if (!locked)
    return std::unexpected(locked.error());
  if (!*locked)
    return std::optional<NamedMutexGuard>{};
  return std::optional<NamedMutexGuard>(std::move(guard));
}

} // namespace tessaline::platform
