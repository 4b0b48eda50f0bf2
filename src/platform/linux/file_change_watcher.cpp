#include "platform/linux/file_change_watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/linux/inotify_events.hpp"
#include "platform/thread_name.hpp"

namespace tessaline::platform::linux_desktop {

FileChangeWatcher::FileChangeWatcher(const std::filesystem::path& file) {
  auto opened = open_inotify_file_watch(file);
  inotify_ = opened.fd;
  name_ = std::move(opened.name);
  if (inotify_ < 0)
    return;
  stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop_ < 0)
    return;
  blind_ = false;
  thread_ = std::thread([this] { watch(); });
}

FileChangeWatcher::~FileChangeWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_ >= 0)
    ::close(inotify_);
  if (stop_ >= 0)
    ::close(stop_);
}

std::uint64_t FileChangeWatcher::notices() const {
  std::lock_guard hold(mutex_);
  return notices_;
}

bool FileChangeWatcher::await_notice_after(std::uint64_t seen, std::chrono::milliseconds limit) const {
  std::unique_lock hold(mutex_);
  return noticed_.wait_for(hold, limit, [&] { return notices_ > seen || blind_.load(); });
}

void FileChangeWatcher::note(bool lost) {
  {
    std::lock_guard hold(mutex_);
    if (lost)
      blind_.store(true, std::memory_order_release);
    else
      touched_.store(true, std::memory_order_release);
    ++notices_;
  }
  noticed_.notify_all();
}

void FileChangeWatcher::watch() {
  // Signals are for the threads that handle them.
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  name_current_thread("file-watch");
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    std::array<pollfd, 2> waits{pollfd{inotify_, POLLIN, 0}, pollfd{stop_, POLLIN, 0}};
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      note(true);
      return;
    }
    if (waits[1].revents != 0)
      return;
    for (;;) {
      const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        break;
      if (got <= 0) {
        note(true); // an unreadable queue tells nothing any more
        return;
      }
      const auto scan = scan_inotify_events(buffer.data(), static_cast<std::size_t>(got), name_);
      if (scan.lost) {
        note(true);
        return;
      }
      if (scan.touched)
        note(false);
    }
  }
}

} // namespace tessaline::platform::linux_desktop
