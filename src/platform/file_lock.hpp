#pragma once

#include <filesystem>
#include <memory>

#include "support/result.hpp"

namespace tessaline::platform {

// An exclusive lock on a file, shared with no other holder in any process, held until destroyed.
// The file itself stays behind when the lock is released.
class FileLock {
public:
  virtual ~FileLock() = default;
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
};

// Opens the file (created with mode 0600 when missing) and locks it without waiting. Fails when another holder,
// in this process or another one, has it: "<path> is in use by another process".
Result<std::unique_ptr<FileLock>> try_lock_file(const std::filesystem::path& path);

} // namespace tessaline::platform

namespace tessaline::platform {

// What one attempt at an exclusive open of a lock file found.
struct ExclusiveOpenAttempt {
  // Empty when another holder, in this process or another one, has the file open exclusively.
  std::unique_ptr<FileLock> lock;
  // False when what was opened is not a regular file (it changed between the look and the open).
  bool regular_file = true;
};

// Opens the file for reading and writing (created with mode 0600 when missing), never through a link, and locks
// it without waiting. Errors other than "held by another" carry the system's message.
Result<ExclusiveOpenAttempt> try_open_exclusive(const std::filesystem::path& path);

} // namespace tessaline::platform
