// A low-level keyboard hook on the Linux desktop: the desktop hands each keyboard event to the hook's thread and
// waits for its answer, as Windows does while that thread waits for messages.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/keyboard_hook.hpp"
#include "platform/linux/desktop_recorder.hpp"

namespace tessaline::platform {
namespace {

struct PendingKey {
  std::uint64_t message = 0;
  LowLevelKeyEvent event;
  std::optional<HookAnswer> answer;
};

class LinuxKeyboardHookThread final : public KeyboardHookThread,
                                      public std::enable_shared_from_this<LinuxKeyboardHookThread> {
public:
  explicit LinuxKeyboardHookThread(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  ~LinuxKeyboardHookThread() override { (void)uninstall(); }

  Result<void> install(KeyboardHookProc proc) override {
    std::lock_guard hold(mutex_);
    if (hook_id_)
      return fail("a keyboard hook is already installed on this thread");
    proc_ = std::move(proc);
    std::weak_ptr<LinuxKeyboardHookThread> self = weak_from_this();
    hook_id_ = desktop_->add_keyboard_hook([self](std::uint64_t message, const LowLevelKeyEvent& event) {
      auto thread = self.lock();
      return thread ? thread->deliver(message, event) : HookAnswer::Pass;
    });
    return {};
  }

  Result<void> uninstall() override {
    std::optional<std::uint64_t> id;
    {
      std::lock_guard hold(mutex_);
      id = std::exchange(hook_id_, std::nullopt);
      // Events still waiting for this hook go on to the next one.
      for (auto* pending : pending_)
        pending->answer = HookAnswer::Pass;
      pending_.clear();
      changed_.notify_all();
    }
    if (!id)
      return fail("no keyboard hook is installed on this thread");
    desktop_->remove_keyboard_hook(*id);
    return {};
  }

  void run() override {
    std::unique_lock hold(mutex_);
    for (;;) {
      changed_.wait(hold, [this] { return quit_ || !pending_.empty(); });
      if (pending_.empty())
        break; // WM_QUIT, once every event that came before it had its answer
      auto* pending = pending_.front();
      pending_.pop_front();
      auto proc = proc_;
      hold.unlock();
      const auto answer = proc ? proc(0, pending->message, pending->event) : HookAnswer::Pass;
      hold.lock();
      pending->answer = answer;
      changed_.notify_all();
    }
    running_done_ = true;
    for (auto* pending : pending_)
      pending->answer = HookAnswer::Pass;
    pending_.clear();
    changed_.notify_all();
  }

  Result<void> quit() override {
    std::lock_guard hold(mutex_);
    quit_ = true;
    changed_.notify_all();
    return {};
  }

private:
  HookAnswer deliver(std::uint64_t message, const LowLevelKeyEvent& event) {
    std::unique_lock hold(mutex_);
    if (!hook_id_ || running_done_)
      return HookAnswer::Pass;
    PendingKey pending{message, event, std::nullopt};
    pending_.push_back(&pending);
    changed_.notify_all();
    changed_.wait(hold, [&pending] { return pending.answer.has_value(); });
    return *pending.answer;
  }

  std::shared_ptr<Desktop> desktop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PendingKey*> pending_;
  KeyboardHookProc proc_;
  std::optional<std::uint64_t> hook_id_;
  bool quit_ = false;
  bool running_done_ = false;
};

} // namespace

std::shared_ptr<KeyboardHookThread> make_keyboard_hook_thread(std::shared_ptr<Desktop> desktop) {
  return std::make_shared<LinuxKeyboardHookThread>(std::move(desktop));
}

} // namespace tessaline::platform
