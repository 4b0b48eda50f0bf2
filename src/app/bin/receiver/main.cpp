#include <string>
#include <vector>

#include "app/startup/receiver_main.hpp"
#include "platform/termination_signals.hpp"

int main(int argc, char** argv) {
  // Before any thread exists: a SIGTERM or Ctrl+C from now on is the tray's Quit, never a crash.
  if (auto captured = tessaline::platform::capture_termination_signals(); !captured)
    return tessaline::startup::receiver_exit_code(captured);
  const std::vector<std::string> arguments(argv, argv + argc);
  return tessaline::startup::receiver_exit_code(
      tessaline::startup::receiver_main(arguments, tessaline::startup::default_receiver_services()));
}
