/*
 * Turns SIGTERM and SIGINT into a flag and a readable pipe end, so that a poll loop can wake on
 * them. The handler sets the flag before it writes, so whoever wakes finds the request.
 */
#include "platform/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/linux/system_error.hpp"
#include "platform/linux/termination_signal_pipe.hpp"

namespace tessaline::platform {
namespace {

std::atomic<int> pipe_read{-1};
std::atomic<int> pipe_write{-1};
std::atomic<bool> requested{false};

// Only async-signal-safe work here: a flag and one byte into a non-blocking pipe.
extern "C" void on_termination_signal(int) {
  // The interrupted code may be about to read errno, which the write could change.
  const int saved = errno;
  requested.store(true);
  const int fd = pipe_write.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

} // namespace

namespace linux_os {
int termination_signal_fd() { return pipe_read.load(); }
} // namespace linux_os

Result<void> capture_termination_signals() {
  static std::mutex once;
  std::lock_guard lock(once);
  if (pipe_read.load() >= 0)
    return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return linux_os::system_failure(errno);
  // Both ends are stored before the handlers go in, so the first signal already finds the pipe.
  pipe_read.store(fds[0]);
  pipe_write.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT}) {
    if (::sigaction(signal_number, &action, nullptr) != 0)
      return linux_os::system_failure(errno);
  }
  return {};
}

bool take_termination_request() {
  const int fd = pipe_read.load();
  if (fd >= 0) {
    char buffer[64];
    // Drained before the flag is taken: a signal in between costs one needless wake-up, while the
    // other order could swallow its byte and leave the flag unnoticed.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  return requested.exchange(false);
}

} // namespace tessaline::platform
