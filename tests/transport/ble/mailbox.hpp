#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <asio/io_context.hpp>

namespace tessaline::ble::testing {

// Hands values from the worker thread to the test thread; the test waits for each with a generous
// upper bound of real time, never a fixed pause.
template <typename T> class Mailbox {
public:
  void put(T value) {
    {
      std::lock_guard hold(mutex_);
      items_.push_back(std::move(value));
    }
    changed_.notify_all();
  }
  std::optional<T> take(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock hold(mutex_);
    if (!changed_.wait_for(hold, limit, [&] { return !items_.empty(); }))
      return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }
  std::size_t size() const {
    std::lock_guard hold(mutex_);
    return items_.size();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
};

// Runs the test's runtime until `done` holds, one handler at a time, for at most `limit` of real time.
template <typename Done>
bool run_until(asio::io_context& io, Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  io.restart();
  io.poll();
  while (!done()) {
    io.restart();
    if (io.run_one_for(limit) == 0)
      return done();
  }
  return true;
}

} // namespace tessaline::ble::testing
