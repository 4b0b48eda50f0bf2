#include "platform/private_directory.hpp"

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

} // namespace

Result<void> check_private_directory(const OpenedObject& directory) {
  const int fd = directory.native_handle();
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return linux_os::system_failure(errno);
  if (info.st_uid != ::geteuid())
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
  if (info.st_uid != ::geteuid())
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
  return info.st_uid == ::geteuid();
}

} // namespace tessaline::platform
