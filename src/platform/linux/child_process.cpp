/*
 * Starts a program in a process group of its own, with the requested standard streams piped, and
 * exchanges text with it. start() fills a State that owns the pid, the descriptors and any output
 * read ahead, and the other methods work on that State. Output goes through fill() into a buffer
 * per stream, from which lines are cut. wait() reaps the child and stores its status, after which
 * no more signals are sent. Destroying an object whose child was not reaped kills the group.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/linux/poll_timeout.hpp"

extern char** environ;

namespace tessaline::platform {

// Held through a unique_ptr, so a moved-from ChildProcess has no State and its destructor neither
// signals nor closes anything.
struct ChildProcess::State {
  std::string program;
  pid_t pid = -1;
  // Turns readable when the child exits, which lets wait() use poll with a limit.
  int pid_fd = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Bytes read but not yet handed out; one read may bring several lines, and the rest must last
  // until the next call.
  std::string stdout_buffer;
  std::string stderr_buffer;
  // Empty until the child is reaped. Once set, the pid may belong to another process and must not
  // be signalled.
  std::optional<int> exit_status;

  ~State() {
    // Kills the whole group, then reaps the child so that it does not stay behind as a zombie.
    if (pid > 0 && !exit_status) {
      ::kill(-pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    for (int fd : {pid_fd, stdin_fd, stdout_fd, stderr_fd}) {
      if (fd >= 0)
        ::close(fd);
    }
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Worked out anew before each poll, so an interrupted wait goes on with the time left and not with
// the full limit.
int remaining_ms(Clock::time_point deadline) { return linux_poll::poll_timeout_ms(deadline - Clock::now()); }

// Reads what is there into `buffer`; false at the end of the stream.
Result<bool> fill(int fd, std::string& buffer, Clock::time_point deadline, const std::string& program) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    // A closed pipe also ends the poll, with POLLHUP; the read below then returns 0, the end of
    // the stream.
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return fail("poll failed: {}", std::strerror(errno));
    if (ready == 0)
      return fail("timed out waiting for output of {}", program);
    break;
  }
  char chunk[4096];
  ssize_t count = 0;
  do {
    count = ::read(fd, chunk, sizeof chunk);
  } while (count < 0 && errno == EINTR);
  if (count < 0)
    return fail("read from {} failed: {}", program, std::strerror(errno));
  if (count == 0)
    return false;
  buffer.append(chunk, static_cast<std::size_t>(count));
  return true;
}

Result<std::optional<std::string>> read_line(int fd, std::string& buffer, std::chrono::milliseconds limit,
                                             const std::string& program) {
  if (fd < 0)
    return fail("{} has no such pipe", program);
  // One deadline for the whole line, however many chunks it arrives in.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Looks in the buffer first, so a line read earlier is returned without touching the pipe.
    // With "a\nb" buffered, "a" is returned and "b" stays.
    const auto newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return std::optional<std::string>(std::move(line));
    }
    auto more = fill(fd, buffer, deadline, program);
    if (!more)
      return std::unexpected(more.error());
    if (!*more) {
      // At the end of the stream an unfinished last line still counts as a line; the call after it
      // finds the buffer empty and returns no value.
      if (buffer.empty())
        return std::optional<std::string>();
      std::string line = std::move(buffer);
      buffer.clear();
      return std::optional<std::string>(std::move(line));
    }
  }
}

// A signal becomes 128 plus its number, as in shells: SIGKILL, 9, gives 137.
int decode_status(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

} // namespace

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept = default;
ChildProcess::~ChildProcess() = default;

Result<ChildProcess> ChildProcess::start(ChildProcessOptions options) {
  if (options.argv.empty())
    return fail("no program to start");
  auto state = std::make_unique<State>();
  state->program = options.argv.front();

  // -1 marks a pipe that was not made, so close_all can run after a failure at any step.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0)
        ::close(fd);
    }
  };
  // Close-on-exec keeps these descriptors out of other children; a stray copy of a write end would
  // hold back the end of the stream. The dup2 copies at 0 to 2 do not carry the flag.
  if ((options.pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.pipe_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    close_all();
    return fail("could not make pipes for {}: {}", state->program, std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    // Without a pipe the child finds its input at once at an end, while unpiped stdout and stderr
    // are shared with this process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.pipe_stdout)
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (options.pipe_stderr)
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // 0 makes the child the leader of a new group whose id is its own pid, which is what the kill
  // calls on -pid rely on.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Ignored signals and the signal mask survive exec, so both are reset; otherwise the child could
  // start out deaf to the SIGTERM that terminate() sends.
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGTERM);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  // The values set above take effect only through these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Keyed by name so that a given entry replaces the inherited one: PATH=/a here and PATH=/b in
  // the options leave only PATH=/b.
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string_view::npos)
      environment[std::string(text.substr(0, equals))] = std::string(text);
  }
  for (const auto& entry : options.environment)
    environment[entry.substr(0, entry.find('='))] = entry;
  // These pointers lead into the map and options.argv, so neither may change before posix_spawnp
  // returns. Both lists must end in a null pointer.
  std::vector<char*> env_pointers;
  for (auto& [name, entry] : environment)
    env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  std::vector<char*> arg_pointers;
  for (auto& argument : options.argv)
    arg_pointers.push_back(argument.data());
  arg_pointers.push_back(nullptr);

  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int spawned =
      posix_spawnp(&pid, arg_pointers[0], &actions, &attributes, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    close_all();
    return fail("could not start {}: {}", state->program, std::strerror(spawned));
  }
  state->pid = pid;
  state->pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // The child's ends are closed here. An open write end would keep reads from ever seeing the end
  // of the stream, and an open read end would keep writes from failing once the child is gone.
  if (options.pipe_stdin) {
    ::close(in_pipe[0]);
    state->stdin_fd = in_pipe[1];
  }
  if (options.pipe_stdout) {
    ::close(out_pipe[1]);
    state->stdout_fd = out_pipe[0];
  }
  if (options.pipe_stderr) {
    ::close(err_pipe[1]);
    state->stderr_fd = err_pipe[0];
  }
  return ChildProcess(std::move(state));
}

int ChildProcess::id() const { return state_->pid; }

Result<void> ChildProcess::write_stdin(std::string_view text) {
  if (state_->stdin_fd < 0)
    return fail("{} has no stdin pipe", state_->program);
  // A child that has gone away must not take this process down with SIGPIPE: block it around the write
  // and take back a pending one.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  Result<void> outcome;
  while (!text.empty()) {
    const ssize_t count = ::write(state_->stdin_fd, text.data(), text.size());
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      outcome = fail("write to {} failed: {}", state_->program, std::strerror(errno));
      if (errno == EPIPE) {
        const timespec no_wait{0, 0};
        // Must come before the old mask is restored, or the pending signal would be delivered
        // then. The zero timeout keeps this from waiting when none is pending.
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
      }
      break;
    }
    // A write may take only part: of 10 bytes with 4 taken, the next round sends 6.
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  // Restores the earlier mask instead of unblocking, so a caller that had SIGPIPE blocked keeps it
  // so.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

void ChildProcess::close_stdin() {
  if (state_->stdin_fd >= 0)
    ::close(state_->stdin_fd);
  // Makes a second call do nothing, later writes fail cleanly and the destructor skip a number
  // that may be in use again.
  state_->stdin_fd = -1;
}

Result<std::optional<std::string>> ChildProcess::read_stdout_line(std::chrono::milliseconds limit) {
  return read_line(state_->stdout_fd, state_->stdout_buffer, limit, state_->program);
}

Result<std::optional<std::string>> ChildProcess::read_stderr_line(std::chrono::milliseconds limit) {
  return read_line(state_->stderr_fd, state_->stderr_buffer, limit, state_->program);
}

Result<std::string> ChildProcess::read_stdout_to_end(std::chrono::milliseconds limit) {
  if (state_->stdout_fd < 0)
    return fail("{} has no stdout pipe", state_->program);
  // Covers the whole read. After a timeout the bytes so far stay in the buffer for a later call;
  // bytes left over by read_stdout_line come first in the result.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto more = fill(state_->stdout_fd, state_->stdout_buffer, deadline, state_->program);
    if (!more)
      return std::unexpected(more.error());
    if (!*more)
      break;
  }
  std::string all = std::move(state_->stdout_buffer);
  state_->stdout_buffer.clear();
  return all;
}

void ChildProcess::terminate() {
  // The negative pid addresses the whole group.
  if (state_->pid > 0 && !state_->exit_status)
    ::kill(-state_->pid, SIGTERM);
}

void ChildProcess::kill() {
  if (state_->pid > 0 && !state_->exit_status)
    ::kill(-state_->pid, SIGKILL);
}

Result<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (state_->exit_status)
    return *state_->exit_status;
  if (state_->pid_fd >= 0) {
    const auto deadline = Clock::now() + limit;
    pollfd entry{state_->pid_fd, POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&entry, 1, remaining_ms(deadline));
      if (ready < 0 && errno == EINTR)
        continue;
      // A timeout leaves the child running and unreaped; wait() can be called again.
      if (ready == 0)
        return fail("timed out waiting for {} to exit", state_->program);
      break;
    }
  }
  // The child may have left others in its group; they go with it while its unreaped id still names the group.
  ::kill(-state_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(state_->pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail("waiting for {} failed: {}", state_->program, std::strerror(errno));
  }
  state_->exit_status = decode_status(status);
  return *state_->exit_status;
}

} // namespace tessaline::platform
