#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_lock.hpp"

namespace tessaline::platform {
namespace {

// flock belongs to the open file description, so a second open of the same file conflicts even inside this
// process, and the kernel drops the lock when a holder dies.
class FlockFileLock final : public FileLock {
public:
  explicit FlockFileLock(int descriptor) : descriptor_(descriptor) {}
  ~FlockFileLock() override { ::close(descriptor_); }

private:
  int descriptor_;
};

} // namespace

Result<std::unique_ptr<FileLock>> try_lock_file(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0)
    return fail("cannot open {}: {}", path.string(), std::strerror(errno));
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK)
      return fail("{} is in use by another process", path.string());
    return fail("cannot lock {}: {}", path.string(), std::strerror(error));
  }
  return std::unique_ptr<FileLock>(std::make_unique<FlockFileLock>(descriptor));
}

Result<ExclusiveOpenAttempt> try_open_exclusive(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0)
    return fail("cannot open {}: {}", path.string(), std::strerror(errno));
  auto lock = std::make_unique<FlockFileLock>(descriptor);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0)
    return fail("cannot inspect {}: {}", path.string(), std::strerror(errno));
  if (!S_ISREG(status.st_mode))
    return ExclusiveOpenAttempt{.lock = nullptr, .regular_file = false};
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK)
      return ExclusiveOpenAttempt{};
    return fail("cannot lock {}: {}", path.string(), std::strerror(error));
  }
  return ExclusiveOpenAttempt{.lock = std::move(lock), .regular_file = true};
}

} // namespace tessaline::platform
