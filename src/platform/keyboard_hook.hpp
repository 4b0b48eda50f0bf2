#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/desktop.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// Keyboard messages a low-level keyboard hook is called with, with Windows' numbers.
inline constexpr std::uint64_t wm_keydown = 0x0100;
inline constexpr std::uint64_t wm_keyup = 0x0101;
inline constexpr std::uint64_t wm_syskeydown = 0x0104;
inline constexpr std::uint64_t wm_syskeyup = 0x0105;

// The hook code of an event to act on (HC_ACTION), and KBDLLHOOKSTRUCT's flags.
inline constexpr int hc_action = 0;
inline constexpr std::uint32_t llkhf_extended = 0x01;
inline constexpr std::uint32_t llkhf_injected = 0x10;
inline constexpr std::uint32_t llkhf_up = 0x80;

// The KBDLLHOOKSTRUCT a low-level keyboard hook receives.
struct LowLevelKeyEvent {
  std::uint32_t vk = 0;
  std::uint32_t scan = 0;
  std::uint32_t flags = 0;
  std::uint64_t extra_info = 0; // the pointer-sized extra-information field, as the sender set it
  bool operator==(const LowLevelKeyEvent&) const = default;
};

// What a hook procedure answers: hand the event on (CallNextHookEx), or keep it from every later hook and
// application.
enum class HookAnswer { Pass, Swallow };

using KeyboardHookProc = std::function<HookAnswer(int code, std::uint64_t message, const LowLevelKeyEvent& event)>;

// The message queue of one thread with a low-level keyboard hook (WH_KEYBOARD_LL) on it. The system calls the
// hook procedure on that thread while it waits in `run`, so `install`, `run` and `uninstall` belong to the
// thread that made the queue; `quit` may be called from any thread.
class KeyboardHookThread {
public:
  virtual ~KeyboardHookThread() = default;
  // SetWindowsHookExW(WH_KEYBOARD_LL) for the whole desktop.
  virtual Result<void> install(KeyboardHookProc proc) = 0;
  // UnhookWindowsHookEx.
  virtual Result<void> uninstall() = 0;
  // The GetMessageW loop: returns once `quit` was called (WM_QUIT).
  virtual void run() = 0;
  // PostThreadMessageW(WM_QUIT).
  virtual Result<void> quit() = 0;
};

// A low-level keyboard hook set from a thread that waits for its window's messages (SetWindowsHookExW with
// WH_KEYBOARD_LL, no module and thread 0): the system calls the procedure on that thread while it waits in
// TopLevelWindow::get_message, so the procedure shares that thread's state without a lock. The hook goes with the
// object (UnhookWindowsHookEx); events still waiting for it then go on to the next hook.
class WindowThreadKeyboardHook {
public:
  virtual ~WindowThreadKeyboardHook() = default;
};

Result<std::unique_ptr<WindowThreadKeyboardHook>>
hook_keyboard_on_window_thread(KeyboardHookProc proc, std::shared_ptr<Desktop> desktop = process_desktop());

// Creates the calling thread's message queue (PeekMessageW with PM_NOREMOVE), so a quit posted before `run`
// is not lost.
std::shared_ptr<KeyboardHookThread> make_keyboard_hook_thread(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
