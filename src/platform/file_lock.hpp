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
