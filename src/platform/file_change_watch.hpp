#pragma once

#include <filesystem>
#include <memory>

namespace tessaline::platform {

// Tells whether a file may have changed since the last question, without a look at the file itself: the system
// reports changes to the file's folder as they are made, so a change made before a question is always seen by it.
// Where it cannot tell (no such folder, the file a link, the system's limit reached, the folder gone) every
// question answers yes, so a caller that looks again on yes never misses a change.
class FileChangeWatch {
public:
  virtual ~FileChangeWatch() = default;
  // True when something may have touched the file since the last call (the first call included); takes the notices.
  virtual bool changed() = 0;
};

std::unique_ptr<FileChangeWatch> watch_file_changes(const std::filesystem::path& file);

} // namespace tessaline::platform
