#include "platform/shell_launch.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/dialog_script.hpp"
#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

struct ProcessHandleAccess {
  static ProcessHandle adopt(int fd, std::uint32_t pid) { return ProcessHandle(fd, pid); }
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

  const auto spawned = linux_os::spawn_in_own_group(executable, arguments, working_folder);
  const pid_t pid = spawned.pid;
  if (spawned.code != 0)
    return std::unexpected(failure(ShellOpenFailure::Kind::failed, spawned.code));

  // The handle is taken before anyone may reap the child, so its ID cannot have passed to another process yet.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  linux_os::reap_in_background(pid);
  if (fd < 0)
    return std::optional<ProcessHandle>();
  return std::optional<ProcessHandle>(ProcessHandleAccess::adopt(fd, static_cast<std::uint32_t>(pid)));
}

} // namespace tessaline::platform
