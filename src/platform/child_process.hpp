#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

struct ChildProcessOptions {
  // argv[0] is looked up on PATH when it holds no slash.
  std::vector<std::string> argv;
  // "NAME=value" entries set on top of this process's environment.
  std::vector<std::string> environment;
  bool pipe_stdin = false;  // else /dev/null
  bool pipe_stdout = false; // else inherited
  bool pipe_stderr = false; // else inherited
};

// A program started in a process group of its own, with optional pipes to it. Dropping it ends the whole
// group (SIGKILL) and reaps the child, so a test never leaves a process behind.
class ChildProcess {
public:
  static Result<ChildProcess> start(ChildProcessOptions options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  int id() const;

  Result<void> write_stdin(std::string_view text);
  void close_stdin();

  // The next line without its '\n'; nullopt at the end of the stream. Fails with "timed out waiting for
  // output of <program>" after `limit`.
  Result<std::optional<std::string>> read_stdout_line(std::chrono::milliseconds limit);
  Result<std::optional<std::string>> read_stderr_line(std::chrono::milliseconds limit);
  // Everything up to the end of the stream.
  Result<std::string> read_stdout_to_end(std::chrono::milliseconds limit);

  // Sends SIGTERM to the group.
  void terminate();
  // Sends SIGKILL to the group: an end the child cannot catch, as when it crashes.
  void kill();
  // Waits for the exit: the exit status, or 128 + the signal number. Fails with "timed out waiting for
  // <program> to exit" after `limit`, leaving the child running.
  Result<int> wait(std::chrono::milliseconds limit);

private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace tessaline::platform
