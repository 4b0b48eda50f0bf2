#include "platform/private_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {
namespace {

// Whether the folder carries the named access list; a file system without extended attributes has none.
Result<bool> has_access_list(int fd, const char* name) {
  if (::fgetxattr(fd, name, nullptr, 0) >= 0)
    return true;
  if (errno == ENODATA || errno == ENOTSUP)
    return false;
  return linux_os::system_failure(errno);
}

bool owned_by_this_user(const struct stat& info) { return info.st_uid == ::geteuid(); }

// Drops an access list; a folder without one, or a file system without them, is already without it.
Result<void> remove_access_list(int fd, const char* name) {
  if (::fremovexattr(fd, name) == 0 || errno == ENODATA || errno == ENOTSUP)
    return {};
  return linux_os::system_failure(errno);
}

Result<void> make_owner_only(int fd) {
  if (::fchmod(fd, S_IRWXU) != 0)
    return linux_os::system_failure(errno);
  TRY_VOID(remove_access_list(fd, "system.posix_acl_access"));
  return remove_access_list(fd, "system.posix_acl_default");
}

} // namespace

Result<void> check_private_directory(const OpenedObject& directory) {
  const int fd = directory.native_handle();
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return linux_os::system_failure(errno);
  if (!owned_by_this_user(info))
    return fail("update directory is owned by a different account");
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return fail("unexpected staging trustees");
  if ((info.st_mode & S_IRWXU) != S_IRWXU)
    return fail("staging ACE lacks exact full access");
  if ((info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
    return fail("unknown or inherited staging ACE");
  // An extended list is stored only when it names more than the owner, group and others of the mode.
  if (TRY(has_access_list(fd, "system.posix_acl_access")))
    return fail("unexpected staging trustees");
  if (TRY(has_access_list(fd, "system.posix_acl_default")))
    return fail("unknown or inherited staging ACE");
  return {};
}

} // namespace tessaline::platform

namespace tessaline::platform {

Result<void> restrict_directory_to_owner(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT)
      return {};
    return linux_os::system_failure(errno);
  }
  if (!owned_by_this_user(info))
    return fail("folder is owned by a different account");
  if ((info.st_mode & 077) == 0)
    return {};
  if (::chmod(folder.c_str(), info.st_mode & 07700) != 0)
    return linux_os::system_failure(errno);
  return {};
}

Result<bool> owned_by_current_user(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return linux_os::system_failure(errno);
  return owned_by_this_user(info);
}

Result<void> protect_private_directory(const OpenedObject& directory) {
  struct stat info {};
  if (::fstat(directory.native_handle(), &info) != 0)
    return linux_os::system_failure(errno);
  if (!owned_by_this_user(info))
    return fail("cannot protect another account's directory");
  return make_owner_only(directory.native_handle());
}

FileResult<void> create_private_directory(const std::filesystem::path& folder) {
  // The mode asked for here is narrowed by the umask but widened by a default access list of the parent; the new
  // folder is therefore set to owner-only through a descriptor of its own before anyone relies on it.
  if (::mkdir(folder.c_str(), S_IRWXU) != 0)
    return linux_os::file_failure(errno);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return linux_os::file_failure(errno);
  auto protected_folder = make_owner_only(fd);
  ::close(fd);
  if (!protected_folder)
    return std::unexpected(FileFailure{protected_folder.error().message, FileFailureKind::other});
  return {};
}

} // namespace tessaline::platform
