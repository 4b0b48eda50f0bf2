#include "platform/named_section.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/system_error.hpp"
#include "platform/runtime_directory.hpp"

namespace tessaline::platform {

// A named section is a file in the runtime folder, mapped shared. Every open handle keeps a shared flock on
// it; an opener that can take the lock exclusively is the only one, so whatever the file holds was left by
// processes that have all ended, and it starts again from zero bytes as a fresh Windows section would.
struct NamedSectionAccess {
  static NamedSectionHandle make_handle(int fd, std::size_t size) { return NamedSectionHandle(fd, size); }
  static NamedSectionView make_view(void* address, std::size_t size) { return NamedSectionView(address, size); }
  static int fd(const NamedSectionHandle& handle) { return static_cast<int>(handle.handle_); }
};

namespace {

int flock_retrying(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

} // namespace

NamedSectionHandle::NamedSectionHandle(NamedSectionHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(std::exchange(other.size_, 0)) {}

NamedSectionHandle& NamedSectionHandle::operator=(NamedSectionHandle&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0)
      ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

NamedSectionHandle::~NamedSectionHandle() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
}

NamedSectionView::NamedSectionView(NamedSectionView&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

NamedSectionView& NamedSectionView::operator=(NamedSectionView&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr)
      ::munmap(address_, size_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

NamedSectionView::~NamedSectionView() {
  if (address_ != nullptr)
    ::munmap(address_, size_);
}

Result<NamedSectionHandle> open_named_section(std::string_view name, std::size_t size) {
  if (size == 0)
    return fail("a named section needs a size");
  auto path = named_object_path(name, ".section");
  if (!path)
    return std::unexpected(path.error());
  int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return linux_os::system_failure(errno);
  auto handle = NamedSectionAccess::make_handle(fd, size);

  if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody else has it open: drop what earlier processes left and start from zeros.
    if (::ftruncate(fd, 0) != 0)
      return linux_os::system_failure(errno);
  } else if (errno != EWOULDBLOCK) {
    return linux_os::system_failure(errno);
  }
  if (flock_retrying(fd, LOCK_SH) != 0)
    return linux_os::system_failure(errno);

  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return linux_os::system_failure(errno);
  // Growing fills with zeros; a file that is already as large keeps its bytes.
  if (static_cast<std::size_t>(info.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
    return linux_os::system_failure(errno);
  return handle;
}

Result<NamedSectionView> map_named_section(const NamedSectionHandle& section) {
  void* address =
      ::mmap(nullptr, section.size(), PROT_READ | PROT_WRITE, MAP_SHARED, NamedSectionAccess::fd(section), 0);
  if (address == MAP_FAILED)
    return linux_os::system_failure(errno);
  return NamedSectionAccess::make_view(address, section.size());
}

} // namespace tessaline::platform
