#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace tessaline::platform {

enum class ObjectKind { directory, regular_file, link, other };

// One path looked at without following it when it is itself a link.
struct PathEntry {
  ObjectKind kind = ObjectKind::other;
  // A link that could redirect the path to somewhere its owner did not choose (a reparse point). The machine's own
  // layout does not count: on Linux the links directly in "/" (a merged /usr, a moved /home) and the user's home
  // folder itself being a link.
  bool redirects = false;
};

// Errors of the look-up (a missing path included) carry the system's message.
Result<PathEntry> inspect_path(const std::filesystem::path& path);

// True when the path lies on a network or device file system rather than a local disk. On Linux: NFS, SMB/CIFS and
// FUSE file systems, found with statfs; there are no drive letters.
Result<bool> is_network_or_device_path(const std::filesystem::path& path);

// The final path of an existing file or folder, every link resolved.
Result<std::filesystem::path> resolve_path(const std::filesystem::path& path);

// Whether two resolved paths name the same place, in the file system's own sense of equal names: exact on Linux,
// whose file systems tell letter case apart.
bool same_resolved_path(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tessaline::platform
