#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/keyboard_hook.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaline::platform::linux_os {

// The keyboard events that wait for the hook procedures of one thread. The desktop's keyboard hands an event in and
// waits for the answer; the thread's window runs the procedures inside its message wait, as Windows does.
class ThreadHookInbox {
public:
  ThreadHookInbox();
  ~ThreadHookInbox();
  ThreadHookInbox(const ThreadHookInbox&) = delete;
  ThreadHookInbox& operator=(const ThreadHookInbox&) = delete;

  // Readable while an event waits.
  int wake_fd() const { return wake_.get(); }

  std::uint64_t add_hook();
  // Events still waiting for the hook are passed on.
  void remove_hook(std::uint64_t hook);
  // Waits until the owner ran `proc` for the event, or the hook or the thread is gone (then the event is passed
  // on). On the owner's own thread the procedure runs at once.
  HookAnswer deliver(std::uint64_t hook, const std::shared_ptr<const KeyboardHookProc>& proc, std::uint64_t message,
                     const LowLevelKeyEvent& event);
  // On the owner's thread: the procedures of every waiting event, in arrival order. `drain` also takes the wake-up
  // (after the wait saw it); without it nothing but a look at the queue is done when no event waits.
  void run_waiting(bool drain = true);
  // The owner thread ends: everything waiting is passed on, and nothing more is taken.
  void close();

private:
  struct Pending {
    std::uint64_t hook = 0;
    std::shared_ptr<const KeyboardHookProc> proc;
    std::uint64_t message = 0;
    LowLevelKeyEvent event;
    std::optional<HookAnswer> answer;
  };
  void pass_waiting_locked(std::optional<std::uint64_t> hook);

  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<Pending*> waiting_;
  std::set<std::uint64_t> hooks_;
  std::uint64_t next_hook_ = 1;
  bool closed_ = false;
  std::thread::id owner_ = std::this_thread::get_id();
  UniqueFd wake_;
};

// The calling thread's inbox, made at the first question; it closes when the thread ends.
std::shared_ptr<ThreadHookInbox> this_thread_hook_inbox();

} // namespace tessaline::platform::linux_os
