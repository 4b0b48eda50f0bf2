#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tessaline::platform::linux_desktop {

// Tells whether a file may have changed, at the cost of one atomic load: a thread of its own waits for the
// kernel's notices on the file's folder. What a question misses is only a change the thread has not yet woken
// for, so where a change must be seen at once, look at the file (or a FileChangeNotice) instead. Where the watch
// cannot be set up (no such folder, the file a symbolic link, the kernel's limit reached) or the folder went away,
// every question answers yes.
class FileChangeWatcher {
public:
  explicit FileChangeWatcher(const std::filesystem::path& file);
  ~FileChangeWatcher();
  FileChangeWatcher(const FileChangeWatcher&) = delete;
  FileChangeWatcher& operator=(const FileChangeWatcher&) = delete;

  // True when a notice named the file since the last call (the first call always is), or the watch is lost.
  bool changed() {
    return blind_.load(std::memory_order_acquire) || touched_.exchange(false, std::memory_order_acq_rel);
  }

  // How many notices named the file so far, and a wait (of at most `limit`) for more than `seen` of them, or the
  // watch lost; for those who must know the thread has caught up.
  std::uint64_t notices() const;
  bool await_notice_after(std::uint64_t seen, std::chrono::milliseconds limit) const;

private:
  void watch();
  void note(bool lost);

  std::atomic<bool> touched_{true};
  std::atomic<bool> blind_{true}; // until the watch is set up
  int inotify_ = -1;
  int stop_ = -1; // an eventfd that ends the thread's wait
  std::string name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable noticed_;
  std::uint64_t notices_ = 0;
  std::thread thread_;
};

} // namespace tessaline::platform::linux_desktop
