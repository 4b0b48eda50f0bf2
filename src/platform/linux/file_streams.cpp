#include "platform/file_streams.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/system_error.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaline::platform {
namespace {

std::string attribute_name(std::string_view stream) { return "user." + std::string(stream); }

Result<linux_os::UniqueFd> open_file(const std::filesystem::path& file) {
  linux_os::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid())
    return linux_os::system_failure(errno);
  return fd;
}

} // namespace

Result<void> create_file_stream(const std::filesystem::path& file, std::string_view stream, std::string_view bytes) {
  const linux_os::UniqueFd fd = TRY(open_file(file));
  if (::fsetxattr(fd.get(), attribute_name(stream).c_str(), bytes.data(), bytes.size(), XATTR_CREATE) != 0)
    return linux_os::system_failure(errno);
  if (::fsync(fd.get()) != 0)
    return linux_os::system_failure(errno);
  return {};
}

Result<std::string> read_file_stream(const std::filesystem::path& file, std::string_view stream) {
  const linux_os::UniqueFd fd = TRY(open_file(file));
  const std::string name = attribute_name(stream);
  const ssize_t size = ::fgetxattr(fd.get(), name.c_str(), nullptr, 0);
  if (size < 0)
    return linux_os::system_failure(errno);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const ssize_t read = ::fgetxattr(fd.get(), name.c_str(), bytes.data(), bytes.size());
  if (read < 0)
    return linux_os::system_failure(errno);
  bytes.resize(static_cast<std::size_t>(read));
  return bytes;
}

} // namespace tessaline::platform
