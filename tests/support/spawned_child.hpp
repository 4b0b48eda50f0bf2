/*
 * Starts a program with its standard input and output joined to two pipes, so that a test can talk
 * to it line by line and end it. The constructor starts the child, read_line and write_line carry
 * the exchange, and wait collects the exit status. A child that was not collected is killed and
 * reaped by the destructor.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tessaline::testing {

// A real child process with a line-based pipe each way, for tests that need a second program.
class SpawnedChild {
public:
  explicit SpawnedChild(const std::vector<std::string>& arguments) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps the test's own pipe ends out of the child, which would otherwise hold the
    // write end of its own input and never see it close. The copies made onto 0 and 1 do not carry
    // the flag, so they survive the exec.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so arguments[0] must be the path of the program.
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    if (spawned != 0)
      throw std::runtime_error("could not start " + arguments[0]);
  }
  ~SpawnedChild() {
    if (input_ >= 0)
      ::close(input_);
    if (output_ >= 0)
      ::close(output_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  // The next line the child writes, without its newline; empty at the end of its output.
  std::string read_line() {
    std::string line;
    char c;
    for (;;) {
      // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
      ssize_t got = ::read(output_, &c, 1);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0 || c == '\n')
        return line;
      line.push_back(c);
    }
  }
  void write_line(const std::string& line) {
    std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("write to child failed");
  }
  void kill_hard() { ::kill(pid_, SIGKILL); }
  // The exit status, or 128 + the signal that ended the child.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once collected, the pid may be reused, so the destructor must not signal it.
    reaped_ = true;
    // A child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

} // namespace tessaline::testing
