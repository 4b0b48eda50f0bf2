#pragma once

#include <filesystem>
#include <string>

namespace tessaline::platform::linux_desktop {

// Tells whether a file may have changed since the last look, without a look at the file itself: the kernel queues
// a notice on its folder as the writer's own call to write, rename, create, delete or touch it returns, so a
// change made before the question is always seen. Every question is one read of an empty queue in the usual case
// instead of a lookup of the path. Where the notice cannot be set up (no such folder, the file a symbolic link,
// the kernel's limit reached) or the folder went away, every question answers yes.
class FileChangeNotice {
public:
  explicit FileChangeNotice(const std::filesystem::path& file);
  ~FileChangeNotice();
  FileChangeNotice(const FileChangeNotice&) = delete;
  FileChangeNotice& operator=(const FileChangeNotice&) = delete;

  // True when something touched the file since the last call (or it cannot tell); takes the notices.
  bool changed();

private:
  int fd_ = -1;
  std::string name_; // the file's name in its folder
};

} // namespace tessaline::platform::linux_desktop
