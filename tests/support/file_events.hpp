#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tessaline::testing {

// Waits for what other processes do to files (a log line written, a socket or folder created) without
// pausing for fixed times: `condition` is checked at once and again whenever something is created, written or
// moved into one of `folders`, until it holds or `bound` has passed. A folder of the list that does not exist
// yet is watched from the moment it appears. `recheck` adds a check at that interval, for conditions no file
// change announces (an answer on a socket whose content changes). The bound only keeps a broken test from
// hanging: make it generous.
inline bool wait_for(const std::function<bool()>& condition, const std::vector<std::filesystem::path>& folders,
                     std::chrono::milliseconds bound, std::optional<std::chrono::milliseconds> recheck = {}) {
  if (condition())
    return true;
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0)
        ::close(fd);
    }
  };
  const Descriptor changes{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
  const Descriptor limit{::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)};
  const Descriptor ticks{::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)};
  if (changes.fd < 0 || limit.fd < 0 || ticks.fd < 0)
    return false;
  const auto arm = [](int fd, std::chrono::milliseconds first, std::chrono::milliseconds interval) {
    const auto spec = [](std::chrono::milliseconds value) {
      return timespec{static_cast<time_t>(value.count() / 1000), static_cast<long>(value.count() % 1000) * 1'000'000};
    };
    const itimerspec setting{spec(interval), spec(first)};
    return ::timerfd_settime(fd, 0, &setting, nullptr) == 0;
  };
  if (!arm(limit.fd, bound, std::chrono::milliseconds(0)) || (recheck && !arm(ticks.fd, *recheck, *recheck)))
    return false;

  std::vector<bool> watched(folders.size(), false);
  const auto watch_new_folders = [&] {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (!watched[i])
        watched[i] = ::inotify_add_watch(changes.fd, folders[i].c_str(),
                                         IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB) >= 0;
    }
  };
  for (;;) {
    watch_new_folders();
    // A change between the last check and the watch would otherwise go unseen.
    if (condition())
      return true;
    std::array<pollfd, 3> sources{{{changes.fd, POLLIN, 0}, {limit.fd, POLLIN, 0}, {ticks.fd, POLLIN, 0}}};
    if (::poll(sources.data(), sources.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return condition();
    }
    if (sources[1].revents != 0)
      return condition();
    std::array<char, 4096> drained{};
    while (::read(changes.fd, drained.data(), drained.size()) > 0) {
    }
    std::uint64_t expirations = 0;
    while (::read(ticks.fd, &expirations, sizeof expirations) > 0) {
    }
  }
}

} // namespace tessaline::testing
