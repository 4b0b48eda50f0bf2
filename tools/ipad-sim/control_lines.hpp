#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::ipad_sim {

// The lines of the simulator's stdin that scripts wait for, so a test decides when the iPad goes on. Used on the
// one thread that runs the simulator's executor; held by a shared_ptr.
class ControlLines : public std::enable_shared_from_this<ControlLines> {
public:
  void push(std::string line);

  // The next line: one that came earlier at once, else the first to come within `limit`; none after it.
  asio::awaitable<std::optional<std::string>> next(std::chrono::milliseconds limit);

private:
  std::deque<std::string> lines_;
  // The timers of the waits in progress, each in its own wait's frame so it never outlives the executor; a line
  // cancels them all.
  std::vector<asio::steady_timer*> waiting_;
};

} // namespace tessaline::ipad_sim
