#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace tessaline::ipad_sim {

// The lines of the simulator's stdin that scripts wait for, so a test decides when the iPad goes on. Used on the
// one thread that runs the simulator's executor.
class ControlLines {
public:
  void push(std::string line);

  // The next line: one that came earlier at once, else the first to come within `limit`; none after it.
  asio::awaitable<std::optional<std::string>> next(std::chrono::milliseconds limit);

private:
  std::deque<std::string> lines_;
  std::optional<asio::steady_timer> arrival_; // made by the first wait; moved to wake every waiter when a line comes
};

} // namespace tessaline::ipad_sim
