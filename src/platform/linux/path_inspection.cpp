#include "platform/path_inspection.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/data_directory.hpp"
#include "platform/linux/system_error.hpp"

namespace tessaline::platform {
namespace {

// Magic numbers of the network file systems (linux/magic.h has only some of them).
constexpr long cifs_magic = 0xFF534D42;
constexpr long smb2_magic = 0xFE534D42;
constexpr long fuse_magic = 0x65735546;

bool is_network_file_system(long type) {
  return type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == cifs_magic || type == smb2_magic ||
         type == fuse_magic;
}

// The links that make up the machine's layout rather than a path someone chose: those directly in "/" (a merged
// /usr, a /home moved to another disk) and the home folder itself being a link.
bool is_layout_link(const std::filesystem::path& path) {
  if (path.has_parent_path() && path.parent_path() == path.root_path())
    return true;
  const auto home = home_folder();
  if (!home || !home->is_absolute())
    return false;
  auto normal = home->lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path())
    normal = normal.parent_path(); // "/home/user/" names the same folder as "/home/user"
  return normal == path.lexically_normal();
}

} // namespace

Result<PathEntry> inspect_path(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return linux_os::system_failure(errno);
  PathEntry entry;
  if (S_ISDIR(info.st_mode))
    entry.kind = ObjectKind::directory;
  else if (S_ISREG(info.st_mode))
    entry.kind = ObjectKind::regular_file;
  else if (S_ISLNK(info.st_mode))
    entry.kind = ObjectKind::link;
  entry.redirects = entry.kind == ObjectKind::link && !is_layout_link(path);
  return entry;
}

Result<bool> is_network_or_device_path(const std::filesystem::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0)
    return linux_os::system_failure(errno);
  return is_network_file_system(static_cast<long>(info.f_type));
}

Result<std::filesystem::path> resolve_path(const std::filesystem::path& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved)
    return linux_os::system_failure(errno);
  return std::filesystem::path(resolved.get());
}

bool same_resolved_path(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

} // namespace tessaline::platform
