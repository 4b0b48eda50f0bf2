// Low-level keyboard hooks whose procedures run on the thread that set them, inside that thread's window message
// wait: the desktop hands each event to the thread's inbox and waits for the answer.
#include <sys/eventfd.h>

#include "platform/linux/desktop_recorder.hpp"
#include "platform/linux/thread_hook_inbox.hpp"

namespace tessaline::platform {
namespace linux_os {

ThreadHookInbox::ThreadHookInbox() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ThreadHookInbox::~ThreadHookInbox() { close(); }

std::uint64_t ThreadHookInbox::add_hook() {
  std::lock_guard hold(mutex_);
  const auto hook = next_hook_++;
  hooks_.insert(hook);
  return hook;
}

void ThreadHookInbox::remove_hook(std::uint64_t hook) {
  std::lock_guard hold(mutex_);
  hooks_.erase(hook);
  pass_waiting_locked(hook);
}

HookAnswer ThreadHookInbox::deliver(std::uint64_t hook, const std::shared_ptr<const KeyboardHookProc>& proc,
                                    std::uint64_t message, const LowLevelKeyEvent& event) {
  std::unique_lock hold(mutex_);
  if (closed_ || !hooks_.contains(hook))
    return HookAnswer::Pass;
  if (std::this_thread::get_id() == owner_) {
    hold.unlock();
    return (*proc)(hc_action, message, event);
  }
  Pending pending{hook, proc, message, event, std::nullopt};
  waiting_.push_back(&pending);
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  answered_.wait(hold, [&pending] { return pending.answer.has_value(); });
  return *pending.answer;
}

void ThreadHookInbox::run_waiting(bool drain) {
  std::unique_lock hold(mutex_);
  if (!drain && waiting_.empty())
    return;
  std::uint64_t count = 0;
  (void)!::read(wake_.get(), &count, sizeof count);
  while (!waiting_.empty()) {
    auto* pending = waiting_.front();
    waiting_.pop_front();
    // The procedure may unhook itself; the copy keeps it alive for this call.
    const auto proc = pending->proc;
    hold.unlock();
    const auto answer = (*proc)(hc_action, pending->message, pending->event);
    hold.lock();
    pending->answer = answer;
    answered_.notify_all();
  }
}

void ThreadHookInbox::close() {
  std::lock_guard hold(mutex_);
  closed_ = true;
  hooks_.clear();
  pass_waiting_locked(std::nullopt);
}

void ThreadHookInbox::pass_waiting_locked(std::optional<std::uint64_t> hook) {
  std::erase_if(waiting_, [&](Pending* pending) {
    if (hook && pending->hook != *hook)
      return false;
    pending->answer = HookAnswer::Pass;
    return true;
  });
  answered_.notify_all();
}

std::shared_ptr<ThreadHookInbox> this_thread_hook_inbox() {
  // The holder closes the inbox when the thread ends, so a desktop still waiting on it gets its answer.
  struct Holder {
    std::shared_ptr<ThreadHookInbox> inbox = std::make_shared<ThreadHookInbox>();
    ~Holder() { inbox->close(); }
  };
  thread_local Holder holder;
  return holder.inbox;
}

} // namespace linux_os

namespace {

class LinuxWindowThreadKeyboardHook final : public WindowThreadKeyboardHook {
public:
  LinuxWindowThreadKeyboardHook(std::shared_ptr<Desktop> desktop, KeyboardHookProc proc)
      : desktop_(std::move(desktop)), inbox_(linux_os::this_thread_hook_inbox()), hook_(inbox_->add_hook()) {
    auto shared = std::make_shared<const KeyboardHookProc>(std::move(proc));
    desktop_hook_ = desktop_->add_keyboard_hook(
        [inbox = std::weak_ptr(inbox_), hook = hook_, shared](std::uint64_t message, const LowLevelKeyEvent& event) {
          auto alive = inbox.lock();
          return alive ? alive->deliver(hook, shared, message, event) : HookAnswer::Pass;
        });
  }
  ~LinuxWindowThreadKeyboardHook() override {
    desktop_->remove_keyboard_hook(desktop_hook_);
    inbox_->remove_hook(hook_);
  }

private:
  std::shared_ptr<Desktop> desktop_;
  std::shared_ptr<linux_os::ThreadHookInbox> inbox_;
  std::uint64_t hook_;
  std::uint64_t desktop_hook_ = 0;
};

} // namespace

Result<std::unique_ptr<WindowThreadKeyboardHook>> hook_keyboard_on_window_thread(KeyboardHookProc proc,
                                                                                 std::shared_ptr<Desktop> desktop) {
  if (!proc)
    return fail("a keyboard hook needs a procedure");
  return std::unique_ptr<WindowThreadKeyboardHook>(
      std::make_unique<LinuxWindowThreadKeyboardHook>(std::move(desktop), std::move(proc)));
}

} // namespace tessaline::platform
