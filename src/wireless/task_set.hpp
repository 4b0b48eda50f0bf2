#pragma once

#include <memory>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "support/channels/notify.hpp"

namespace tessaline::wireless {

// Tasks that are started, watched and aborted together. Aborting cancels each at the await it is in; the
// tasks clean up on the way out (their sockets and requests close), and `abort_all` returns once every one
// has ended.
class TaskSet {
public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  // A set dropped with tasks still running aborts them; they end on their executor soon after.
  ~TaskSet();

  void spawn(const asio::any_io_executor& executor, asio::awaitable<void> task);
  // Whether some task has ended by itself (done or failed).
  bool any_finished() const;
  asio::awaitable<void> abort_all();
  std::size_t size() const { return tasks_.size(); }

private:
  struct Running {
    asio::cancellation_signal cancel;
    bool done = false;
  };
  std::vector<std::shared_ptr<Running>> tasks_;
  channels::Notify ended_;
};

} // namespace tessaline::wireless
