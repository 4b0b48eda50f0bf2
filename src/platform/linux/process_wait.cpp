#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/process_identity.hpp"

namespace tessaline::platform {
namespace {

// glibc names it only from 2.36 on; the kernel's value.
constexpr idtype_t pidfd_id_type = static_cast<idtype_t>(3);

// The exit code when this process is the parent: waitid on the pidfd reads it, leaving the child for whoever
// collects it (a second wait, the owner of a child process object). Another process's child, or one a background
// reaper collected first, has no code here.
std::optional<std::uint32_t> peek_exit_code(int fd) {
  siginfo_t info{};
  if (::waitid(pidfd_id_type, static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
    return std::nullopt;
  if (info.si_code == CLD_EXITED)
    return static_cast<std::uint32_t>(info.si_status);
  return std::nullopt;
}

} // namespace

struct ProcessWaitAccess {
  static int fd(const ProcessHandle& process) { return process.fd_; }
  // A process this one started through the shell reports its code through its pipe; any other is peeked at.
  static std::optional<std::uint32_t> exit_code(const ProcessHandle& process) {
    if (process.report_fd_ < 0 || !process.exit_record_)
      return peek_exit_code(process.fd_);
    if (!process.report_read_) {
      process.reported_exit_ = linux_os::read_exit_report(process.report_fd_, *process.exit_record_, report_wait_ms);
      process.report_read_ = true;
    }
    return process.reported_exit_;
  }
  // The reaper collects the exit right after it; this only bounds a reaper that never got to run.
  static constexpr int report_wait_ms = 5000;
};

Result<ProcessWait> wait_for_process(const ProcessHandle& process, std::uint32_t timeout_ms) {
  const int fd = ProcessWaitAccess::fd(process);
  if (fd < 0)
    return linux_os::system_failure(EBADF);
  // poll takes an int; a longer wait is cut into pieces on the monotonic clock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int piece = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000'000));
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, piece);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return linux_os::system_failure(errno);
    if (ready > 0)
      return ProcessWait{true, ProcessWaitAccess::exit_code(process)};
    if (left.count() <= piece)
      return ProcessWait{false, std::nullopt};
  }
}

} // namespace tessaline::platform
