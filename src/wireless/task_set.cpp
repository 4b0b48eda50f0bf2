/*
 * Keeps one shared record per spawned task, holding its cancellation signal and a done flag set by
 * the completion handler, so that the owner can poll, cancel and await the tasks as a group.
 */
#include "wireless/task_set.hpp"

#include <algorithm>
#include <exception>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

namespace tessaline::wireless {

TaskSet::~TaskSet() {
  for (auto& task : tasks_)
    if (!task->done)
      task->cancel.emit(asio::cancellation_type::terminal);
}

void TaskSet::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  // The completion handler shares this record, so the signal and the flag outlive a set destroyed
  // before the task ends.
  auto running = std::make_shared<Running>();
  tasks_.push_back(running);
  // How a task ended is not looked at: the owner restarts its tasks whichever way one ends.
  asio::co_spawn(
      executor, std::move(task),
      asio::bind_cancellation_slot(running->cancel.slot(), [running, ended = ended_](std::exception_ptr) mutable {
        running->done = true;
        ended.notify_one();
      }));
}

bool TaskSet::any_finished() const {
  return std::ranges::any_of(tasks_, [](const auto& task) { return task->done; });
}

asio::awaitable<void> TaskSet::abort_all() {
  for (auto& task : tasks_)
    if (!task->done)
      task->cancel.emit(asio::cancellation_type::terminal);
  // A wake-up only prompts another look at the flags; the list is cleared once every handler has
  // run.
  while (!std::ranges::all_of(tasks_, [](const auto& task) { return task->done; }))
    co_await ended_.notified();
  tasks_.clear();
}

} // namespace tessaline::wireless
