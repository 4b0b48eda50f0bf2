#include "platform/shell_launch.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/dialog_script.hpp"
#include "platform/linux/system_error.hpp"

extern char** environ;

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

  std::vector<std::string> words;
  words.push_back(executable.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: a Ctrl+C meant for the starter's terminal is not the started program's to take, and the
  // program keeps running when the starter ends.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  posix_spawnattr_setsigmask(&attributes, &nothing_blocked);

  pid_t pid = -1;
  const int code = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0)
    return std::unexpected(failure(ShellOpenFailure::Kind::failed, code));

  // The handle is taken before anyone may reap the child, so its ID cannot have passed to another process yet.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Nobody waits for a started program; this keeps it from lingering as a zombie once it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (fd < 0)
    return std::optional<ProcessHandle>();
  return std::optional<ProcessHandle>(ProcessHandleAccess::adopt(fd, static_cast<std::uint32_t>(pid)));
}

} // namespace tessaline::platform
