#include "platform/shell_launch.hpp"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/dialog_script.hpp"
#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

struct ProcessHandleAccess {
  static ProcessHandle adopt(int fd, std::uint32_t pid, int report_fd, std::shared_ptr<LaunchExitRecord> record) {
    ProcessHandle handle(fd, pid, report_fd);
    handle.exit_record_ = std::move(record);
    return handle;
  }
};

namespace {

ShellOpenFailure failure(ShellOpenFailure::Kind kind, int code) {
  return ShellOpenFailure{kind, Error{linux_os::system_message(code)}};
}

// The stand-in for the elevation prompt; true when the user declined it.
bool elevation_declined(const std::filesystem::path& executable) {
  const auto answer = linux_os::scripted_dialog_answer("elevation");
  if (!answer)
    return false;
  linux_os::print_dialog(
      "elevation", "Do you want to allow this app to make changes to your device? " + executable.filename().string(),
      *answer);
  return *answer != "yes";
}

} // namespace

std::expected<std::optional<ProcessHandle>, ShellOpenFailure> shell_open(const std::filesystem::path& executable,
                                                                         const std::vector<std::string>& arguments,
                                                                         const std::filesystem::path& working_folder) {
  if (elevation_declined(executable))
    return std::unexpected(failure(ShellOpenFailure::Kind::cancelled, ECANCELED));

  // The exit report: the program inherits one end, the handle keeps the other; the reaper keeps the exit status for
  // the handle. A socket pair, so a program writing to a handle already closed is refused rather than hurt.
  int report[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0)
    return std::unexpected(failure(ShellOpenFailure::Kind::failed, errno));
  const auto spawned = linux_os::spawn_in_own_group(executable, arguments, working_folder, report[1]);
  const pid_t pid = spawned.pid;
  if (spawned.code != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(failure(ShellOpenFailure::Kind::failed, spawned.code));
  }

  // The handle is taken before anyone may reap the child, so its ID cannot have passed to another process yet.
  ::close(report[1]);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto record = std::make_shared<LaunchExitRecord>();
  linux_os::reap_in_background(pid, record);
  if (fd < 0) {
    ::close(report[0]);
    return std::optional<ProcessHandle>();
  }
  return std::optional<ProcessHandle>(
      ProcessHandleAccess::adopt(fd, static_cast<std::uint32_t>(pid), report[0], std::move(record)));
}

} // namespace tessaline::platform
