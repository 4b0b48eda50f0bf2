/*
 * Opens a path without following a link in its last component and owns the resulting descriptor
 * until it is moved away or destroyed. open_no_follow first pins the object to learn its kind,
 * then reopens folders and regular files for reading. Links and other kinds keep the pinned
 * descriptor, and read refuses them. read and the two seek methods share the descriptor's one file
 * position.
 */
#include "platform/opened_object.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {
namespace {

ObjectKind kind_of(mode_t mode) {
  if (S_ISDIR(mode))
    return ObjectKind::directory;
  if (S_ISREG(mode))
    return ObjectKind::regular_file;
  if (S_ISLNK(mode))
    return ObjectKind::link;
  return ObjectKind::other;
}

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

} // namespace

Result<OpenedObject> OpenedObject::open_no_follow(const std::filesystem::path& path) {
  // O_PATH with O_NOFOLLOW takes a link itself instead of its target. What it names is then reopened through
  // /proc/self/fd, which reaches the same inode whatever happens to the name meanwhile.
  const int named = open_retrying(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (named < 0)
    return linux_os::system_failure(errno);
  struct stat info {};
  if (::fstat(named, &info) != 0) {
    // close may overwrite errno, so the cause of the fstat failure is saved first.
    const int code = errno;
    ::close(named);
    return linux_os::system_failure(code);
  }
  const ObjectKind kind = kind_of(info.st_mode);
  // Pipes, devices and sockets stop here: a real open could block on a pipe or trigger a device's
  // own open action.
  if (kind != ObjectKind::directory && kind != ObjectKind::regular_file)
    return OpenedObject(named, kind);
  const std::string reopen = "/proc/self/fd/" + std::to_string(named);
  const int fd =
      open_retrying(reopen.c_str(), O_RDONLY | O_CLOEXEC | (kind == ObjectKind::directory ? O_DIRECTORY : 0));
  const int code = errno;
  ::close(named);
  if (fd < 0)
    return linux_os::system_failure(code);
  return OpenedObject(fd, kind);
}

// -1 marks a handle that owns nothing; without it both destructors would close the same
// descriptor.
OpenedObject::OpenedObject(OpenedObject&& other) noexcept : fd_(other.fd_), kind_(other.kind_) { other.fd_ = -1; }

OpenedObject& OpenedObject::operator=(OpenedObject&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.fd_;
    kind_ = other.kind_;
    other.fd_ = -1;
  }
  return *this;
}

OpenedObject::~OpenedObject() {
  if (fd_ >= 0)
    ::close(fd_);
}

Result<std::uint64_t> OpenedObject::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0)
    return linux_os::system_failure(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

Result<std::size_t> OpenedObject::read(std::span<std::uint8_t> buffer) {
  if (kind_ != ObjectKind::regular_file)
    return fail("only a regular file can be read");
  for (;;) {
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    // A count of 0 is a success: the end of the file, or an empty buffer.
    if (count >= 0)
      return static_cast<std::size_t>(count);
    if (errno != EINTR)
      return linux_os::system_failure(errno);
  }
}

Result<void> OpenedObject::seek_to_start() {
  if (::lseek(fd_, 0, SEEK_SET) < 0)
    return linux_os::system_failure(errno);
  return {};
}

Result<void> OpenedObject::seek_to(std::uint64_t offset) {
  // An offset above the range of off_t, such as 2^63 where it has 64 bits, would turn negative in
  // the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return linux_os::system_failure(EINVAL);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return linux_os::system_failure(errno);
  return {};
}

} // namespace tessaline::platform
