#include "platform/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

struct WritableFileAccess {
  static WritableFile make(int fd) { return WritableFile(fd); }
};

namespace {

std::mutex& move_fault_mutex() {
  static std::mutex mutex;
  return mutex;
}

MoveFault& move_fault() {
  static MoveFault fault;
  return fault;
}

FileResult<void> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return linux_os::file_failure(errno);
  int sync_error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (sync_error != 0)
    return linux_os::file_failure(sync_error);
  return {};
}

} // namespace

WritableFile::WritableFile(WritableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0)
      ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
}

FileResult<std::size_t> WritableFile::write_some(std::span<const std::byte> bytes) {
  if (handle_ < 0)
    return linux_os::file_failure(EBADF);
  for (;;) {
    ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written >= 0)
      return static_cast<std::size_t>(written);
    if (errno != EINTR)
      return linux_os::file_failure(errno);
  }
}

FileResult<void> WritableFile::flush_to_disk() {
  if (handle_ < 0)
    return linux_os::file_failure(EBADF);
  if (::fsync(static_cast<int>(handle_)) != 0)
    return linux_os::file_failure(errno);
  return {};
}

FileResult<void> WritableFile::close() {
  if (handle_ < 0)
    return {};
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0)
    return linux_os::file_failure(errno);
  return {};
}

namespace {

FileResult<WritableFile> create_new_file_with_mode(const std::filesystem::path& path, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0)
      return WritableFileAccess::make(fd);
    if (errno != EINTR)
      return linux_os::file_failure(errno);
  }
}

} // namespace

FileResult<WritableFile> create_new_file(const std::filesystem::path& path) {
  return create_new_file_with_mode(path, 0600);
}

FileResult<WritableFile> create_new_program_file(const std::filesystem::path& path) {
  return create_new_file_with_mode(path, 0700);
}

FileResult<void> create_folders(const std::filesystem::path& folder) {
  if (folder.empty())
    return {};
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0)
      continue;
    int error = errno;
    if (error == EEXIST) {
      struct stat info {};
      if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        continue;
      return linux_os::file_failure(ENOTDIR);
    }
    // A folder we may not create can still exist (a read-only parent, or "/" itself).
    struct stat info {};
    if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      continue;
    return linux_os::file_failure(error);
  }
  return {};
}

FileResult<void> create_private_folder(const std::filesystem::path& folder) {
  if (folder.empty())
    return {};
  if (auto created = create_folders(folder); !created)
    return created;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0)
    return linux_os::file_failure(errno);
  if ((info.st_mode & 0077) == 0)
    return {};
  if (::chmod(folder.c_str(), info.st_mode & 07700) != 0)
    return linux_os::file_failure(errno);
  return {};
}

FileResult<void> move_replacing(const std::filesystem::path& source, const std::filesystem::path& target,
                                bool write_through) {
  {
    std::lock_guard lock(move_fault_mutex());
    if (move_fault()) {
      if (auto failure = move_fault()(source, target))
        return std::unexpected(std::move(*failure));
    }
  }
  if (::rename(source.c_str(), target.c_str()) != 0)
    return linux_os::file_failure(errno);
  // rename() is atomic but not durable: syncing the folder makes the new name itself reach the disk.
  if (write_through)
    return sync_folder(target.parent_path());
  return {};
}

FileResult<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0)
    return linux_os::file_failure(errno);
  return {};
}

FileResult<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return linux_os::file_failure(errno);
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0)
      break;
    if (errno == EINTR)
      continue;
    int error = errno;
    ::close(fd);
    return linux_os::file_failure(error);
  }
  ::close(fd);
  return text;
}

void set_move_fault(MoveFault fault) {
  std::lock_guard lock(move_fault_mutex());
  move_fault() = std::move(fault);
}

} // namespace tessaline::platform

namespace tessaline::platform {

long long current_process_id() { return static_cast<long long>(::getpid()); }

} // namespace tessaline::platform
