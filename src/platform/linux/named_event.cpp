#include "platform/named_event.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/system_error.hpp"
#include "platform/runtime_directory.hpp"

namespace tessaline::platform {
namespace {

// The event is one byte in a file of the runtime folder, "1" while signalled and "0" otherwise, so a watcher in
// another process reads its state with one pread; the file outlives every handle, as the state must.
class FileEvent final : public NamedEvent {
public:
  explicit FileEvent(int fd) : fd_(fd) {}
  ~FileEvent() override { ::close(fd_); }
  FileEvent(const FileEvent&) = delete;
  FileEvent& operator=(const FileEvent&) = delete;

  Result<void> set() override { return write_state('1'); }
  Result<void> reset() override { return write_state('0'); }

  Result<bool> is_set() const override {
    char state = '0';
    for (;;) {
      const auto read = ::pread(fd_, &state, 1, 0);
      if (read >= 0)
        return read == 1 && state == '1';
      if (errno != EINTR)
        return linux_os::system_failure(errno);
    }
  }

private:
  Result<void> write_state(char state) {
    for (;;) {
      const auto written = ::pwrite(fd_, &state, 1, 0);
      if (written == 1)
        return {};
      if (written < 0 && errno != EINTR)
        return linux_os::system_failure(errno);
    }
  }

  int fd_;
};

} // namespace

Result<std::unique_ptr<NamedEvent>> open_named_event(std::string_view name) {
  auto path = named_object_path(name, ".event");
  if (!path)
    return std::unexpected(path.error());
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return linux_os::system_failure(errno);
  return std::make_unique<FileEvent>(fd);
}

} // namespace tessaline::platform
