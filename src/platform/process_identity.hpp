#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/opened_object.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// What the launch learns of the end of a program it started; the OS implementation defines it.
struct LaunchExitRecord;

// An open reference to one process that stays bound to it: once that process is gone the handle never comes to
// name another one that reuses its ID. Closing it leaves the process running.
class ProcessHandle {
public:
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ~ProcessHandle();

  std::uint32_t id() const { return pid_; }
  // True while the process has not ended (on Linux, until its parent has collected its exit).
  bool is_running() const;

private:
  friend Result<ProcessHandle> open_process(std::uint32_t pid);
  friend struct ProcessWaitAccess;
  friend struct ProcessHandleAccess;
  ProcessHandle(int fd, std::uint32_t pid, int report_fd = -1) : fd_(fd), pid_(pid), report_fd_(report_fd) {}
  int fd_ = -1;
  std::uint32_t pid_ = 0;
  // A process this one started: where its exit code arrives (read once and kept).
  int report_fd_ = -1;
  std::shared_ptr<LaunchExitRecord> exit_record_;
  mutable std::optional<std::uint32_t> reported_exit_;
  mutable bool report_read_ = false;
};

// How a wait on a process ended: it still runs, or it exited, with its exit code when this process is the one that
// started it (on Linux only a parent can collect a code; any other exit is "exited, code unknown").
struct ProcessWait {
  bool exited = false;
  std::optional<std::uint32_t> exit_code;
};

// Waits at most `timeout_ms` milliseconds for the process to end. Errors of the wait carry the system's message.
Result<ProcessWait> wait_for_process(const ProcessHandle& process, std::uint32_t timeout_ms);

// Opens the process with that ID; a process that does not exist gives the system's error.
Result<ProcessHandle> open_process(std::uint32_t pid);

struct ProcessInfo {
  std::uint32_t pid = 0;
  // When the process started, as a Windows file time (100-nanosecond units since 1601-01-01 UTC). On Linux: the
  // start time from /proc, counted from the boot time the kernel reports.
  std::uint64_t created = 0;
  // The resolved path of the program it runs.
  std::filesystem::path executable;
};

// The identity of the process behind the handle, read so that a process which ended meanwhile is never mistaken
// for a newer one with the same ID. An executable path that is not valid UTF-8 gives "path contains invalid UTF-8
// characters"; other failures (the process has ended included) carry the system's message.
Result<ProcessInfo> read_process_info(const ProcessHandle& process);

// Whether the process runs the very file that is open (on Linux: /proc/PID/exe and the descriptor name the same device
// and inode), so that a program swapped in under the same name between a check and a start is told apart.
Result<bool> runs_opened_file(const ProcessHandle& process, const OpenedObject& file);

// The account a process runs as, in the system's string form (on Linux its effective user ID in decimal).
Result<std::string> process_owner(const ProcessHandle& process);
std::string current_process_owner();

} // namespace tessaline::platform
