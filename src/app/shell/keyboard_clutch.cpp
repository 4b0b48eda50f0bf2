/*
 * Turns presses of one configured draw key into true and false messages on a channel. Starting
 * stores the sender in a process-wide context, spawns the hook thread and waits for its reply;
 * from then on the hook procedure reads and changes that context under its lock, as do the calls
 * that configure, query and disarm. An empty context has the clutch disabled, so keys pass until a
 * configure call enables it. Stopping disables the context, ends and joins the thread, and only
 * then empties the context, which allows the next start.
 */
#include "app/shell/keyboard_clutch.hpp"

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <spdlog/spdlog.h>

#include "platform/thread_name.hpp"
#include "support/mutex.hpp"

namespace tessaline::shell {
namespace {

struct DrawKey {
  std::string_view name;
  std::uint32_t code;
};

// These are the side-specific virtual keys, which the low-level hook reports in place of the
// generic Shift, Control and Alt codes, so `event.vk` can be compared with them directly.
constexpr std::array<DrawKey, 6> draw_keys{{{"LeftShift", 0xA0},
                                            {"RightShift", 0xA1},
                                            {"LeftControl", 0xA2},
                                            {"RightControl", 0xA3},
                                            {"LeftAlt", 0xA4},
                                            {"RightAlt", 0xA5}}};

constexpr std::string_view context_lock = "keyboard hook context";

// Engaging sets `engaged` and adds the key to `swallowed` together, but configuring may end the
// engagement while the key is still down. The entry then stays, so the release is swallowed like
// the press.
struct ClutchContext {
  std::set<std::uint32_t> swallowed; // key-downs swallowed whose key-up has not come yet
  std::optional<channels::Sender<bool>> events;
  std::uint32_t key = 0;
  bool enabled = false;
  bool engaged = false;
  // The draw key went down while the clutch could not take it; its events pass until it is released.
  bool held_outside = false;

  // The result is dropped: a release that cannot be delivered still leaves the context released.
  void send(bool engaged_now) const {
    if (events)
      (void)events->try_send(engaged_now);
  }
};

Mutex<ClutchContext>& clutch_context() {
  static Mutex<ClutchContext> context;
  return context;
}

// This mutex is also taken while the context lock is held, by way of `physically_held`. Code that
// runs under it must therefore not take the context lock.
std::mutex facilities_mutex;
std::shared_ptr<const ClutchFacilities> installed_facilities;

// The returned pointer keeps a set alive for its caller even if `use_clutch_facilities` installs
// another one meanwhile.
std::shared_ptr<const ClutchFacilities> facilities() {
  std::lock_guard hold(facilities_mutex);
  if (!installed_facilities)
    installed_facilities =
        std::make_shared<const ClutchFacilities>(desktop_clutch_facilities(platform::process_desktop(), {}));
  return installed_facilities;
}

// The default set carries an empty function here, which counts as not recording.
bool recording_shortcut() {
  const auto current = facilities();
  return current->recording_shortcut && current->recording_shortcut();
}

bool physically_held(std::uint32_t key) {
  const auto current = facilities();
  return current->key_state && current->key_state->is_held(static_cast<std::uint16_t>(key));
}

using StartupReply = std::variant<std::shared_ptr<platform::KeyboardHookThread>, std::string>;

// The starter gets one of three outcomes: the hook thread object once the hook is in place, an
// error text if installing failed, or a broken promise if something threw earlier. An exception
// after the reply can only be seen through `failed`.
void clutch_thread_main(std::promise<StartupReply> reply, std::shared_ptr<std::atomic<bool>> failed) {
  try {
    platform::name_current_thread(keyboard_clutch_thread_name);
    const auto current = facilities();
    auto hook_thread = current->make_hook_thread();
    if (auto installed = hook_thread->install(clutch_hook_proc); !installed) {
      reply.set_value("install keyboard draw-clutch hook: " + installed.error().message);
      return;
    }
    reply.set_value(hook_thread);
    hook_thread->run();
    if (auto removed = hook_thread->uninstall(); !removed)
      spdlog::warn("[finger] could not uninstall keyboard hook: {}", removed.error().message);
  } catch (...) {
    // The reply, when not yet given, is broken by leaving; the owner reports the abnormal end on stop.
    failed->store(true);
  }
}

// The thread's abnormal end, as `stop` reports it.
std::shared_ptr<std::atomic<bool>> thread_failed = std::make_shared<std::atomic<bool>>(false);

} // namespace

std::optional<std::uint32_t> draw_key_code(std::string_view key_name) {
  for (const auto& key : draw_keys)
    if (key.name == key_name)
      return key.code;
  return std::nullopt;
}

ClutchFacilities desktop_clutch_facilities(std::shared_ptr<platform::Desktop> desktop,
                                           std::function<bool()> recording_shortcut) {
  return ClutchFacilities{[desktop] { return platform::make_keyboard_hook_thread(desktop); },
                          platform::make_key_state(desktop), std::move(recording_shortcut)};
}

// Recording and key-state queries fetch the set anew each time, so a running clutch uses the new
// ones from its next query on. Its hook thread object stays the one made at startup.
void use_clutch_facilities(ClutchFacilities facilities) {
  std::lock_guard hold(facilities_mutex);
  installed_facilities = std::make_shared<const ClutchFacilities>(std::move(facilities));
}

KeyboardClutch::KeyboardClutch(std::thread thread, std::shared_ptr<platform::KeyboardHookThread> hook_thread,
                               channels::Receiver<bool> receiver)
    : thread_(std::move(thread)), hook_thread_(std::move(hook_thread)), receiver_(std::move(receiver)) {}

// The moved-from handle no longer owns the thread, so destroying it stops nothing.
KeyboardClutch::KeyboardClutch(KeyboardClutch&& other) noexcept
    : thread_(std::exchange(other.thread_, std::nullopt)), hook_thread_(std::move(other.hook_thread_)),
      receiver_(std::move(other.receiver_)) {}

KeyboardClutch::~KeyboardClutch() {
  if (thread_)
    stop();
}

// Disabling comes first so that the hook cannot engage again while the thread is ending.
void KeyboardClutch::stop() {
  if (auto context = clutch_context().lock(context_lock); !context) {
    spdlog::error("[finger] keyboard hook context lock poisoned during shutdown");
  } else {
    (*context)->enabled = false;
    (*context)->held_outside = false;
    if ((*context)->engaged) {
      (*context)->engaged = false;
      (*context)->send(false);
    }
  }
  if (hook_thread_)
    if (auto posted = hook_thread_->quit(); !posted)
      spdlog::warn("[finger] could not stop keyboard hook thread: {}", posted.error().message);
  // `thread_` is emptied before the join, so the destructor finds nothing left to stop after an
  // explicit call.
  if (thread_) {
    auto thread = std::move(*thread_);
    thread_.reset();
    thread.join();
    // Reading the flag also clears it, so the next clutch does not inherit this failure.
    if (thread_failed->exchange(false))
      spdlog::error("[finger] keyboard hook thread panicked");
  }
  hook_thread_.reset();
  // Once the thread is joined, no hook call can still need the sender that this drops.
  reset_clutch_context();
}

// A filled `events` slot marks a clutch as running. Each failure after claiming it resets the
// context, or later starts would be refused.
Result<KeyboardClutch> start_keyboard_clutch() {
  auto [sender, receiver] = channels::unbounded<bool>();
  {
    auto context = clutch_context().lock(context_lock);
    if (!context)
      return std::unexpected(context.error());
    if ((*context)->events)
      return fail("keyboard draw clutch is already running");
    (*context)->events = std::move(sender);
  }
  std::promise<StartupReply> reply;
  auto answer = reply.get_future();
  std::thread thread;
  try {
    thread = std::thread(clutch_thread_main, std::move(reply), thread_failed);
  } catch (const std::system_error& error) {
    reset_clutch_context();
    return fail("spawn keyboard draw-clutch thread: {}", error.what());
  }
  StartupReply started;
  try {
    started = answer.get();
  } catch (const std::future_error&) {
    // A joinable `std::thread` must not be destroyed, so the failure paths join before they
    // return.
    thread.join();
    thread_failed->store(false);
    reset_clutch_context();
    return fail("keyboard hook thread stopped before startup: receiving on a closed channel");
  }
  if (auto* error = std::get_if<std::string>(&started)) {
    thread.join();
    reset_clutch_context();
    return fail("{}", *error);
  }
  return KeyboardClutch(std::move(thread), std::get<0>(std::move(started)), std::move(receiver));
}

Result<void> configure_keyboard_clutch(std::string_view key_name, bool enabled) {
  const auto code = draw_key_code(key_name);
  if (!code)
    return fail("unsupported Finger draw key: {}", key_name);
  auto context = clutch_context().lock(context_lock);
  if (!context)
    return std::unexpected(context.error());
  auto& state = **context;
  // Repeating the current settings leaves an engaged clutch engaged and sends nothing.
  if (state.key == *code && state.enabled == enabled)
    return {};
  // If LeftShift (0xA0) is engaged and RightShift is configured, false goes out now. 0xA0 stays in
  // `swallowed`, so its later key-up is still kept from the application.
  if (state.engaged) {
    state.engaged = false;
    state.send(false);
  }
  state.key = *code;
  state.enabled = enabled;
  // A key that is already down must be released and pressed again before it can engage.
  state.held_outside = enabled && physically_held(*code);
  return {};
}

bool clutch_key_held() {
  if (recording_shortcut())
    return false;
  // If the lock cannot be taken, the key counts as held.
  auto context = clutch_context().lock(context_lock);
  if (!context)
    return true;
  const auto& state = **context;
  if (!state.enabled)
    return false;
  if (state.engaged || state.held_outside)
    return true;
  return physically_held(state.key);
}

// Unlike configuring with `enabled` false, this also forgets swallowed presses, so the key-up of a
// key still down passes through. The lock is kept while draining because every send happens under
// it, so no message can slip in behind the drain.
void disarm_keyboard_clutch(KeyboardClutch& clutch) {
  auto context = clutch_context().lock(context_lock);
  if (!context)
    return;
  auto& state = **context;
  state.enabled = false;
  state.engaged = false;
  state.held_outside = false;
  state.swallowed.clear();
  while (clutch.receiver_.try_recv()) {
  }
}

platform::HookAnswer clutch_hook_proc(int code, std::uint64_t message, const platform::LowLevelKeyEvent& event) {
  using platform::HookAnswer;
  if (code < 0 || event.extra_info == synthetic_input_tag)
    return HookAnswer::Pass;
  if (message != platform::wm_keydown && message != platform::wm_keyup && message != platform::wm_syskeydown &&
      message != platform::wm_syskeyup)
    return HookAnswer::Pass;
  const bool down = message == platform::wm_keydown || message == platform::wm_syskeydown;
  const bool recording = recording_shortcut();
  auto context = clutch_context().lock(context_lock);
  if (!context)
    return HookAnswer::Pass;
  auto& state = **context;
  // This comes before the recording and enabled checks, so a swallowed press gets its release
  // swallowed even if the settings changed in between. With LeftShift as the key, key-down sends
  // true, repeats end here, and key-up erases 0xA0 and sends false.
  if (state.swallowed.contains(event.vk)) {
    if (!down) {
      state.swallowed.erase(event.vk);
      if (event.vk == state.key) {
        state.held_outside = false;
        if (state.engaged) {
          state.engaged = false;
          state.send(false);
        }
      }
    }
    return HookAnswer::Swallow; // repeats of a swallowed key stay swallowed too
  }
  // Noting the press here keeps its repeats from engaging the clutch if recording ends while the
  // key is still down.
  if (recording && event.vk == state.key) {
    state.held_outside = down;
    return HookAnswer::Pass;
  }
  if (!state.enabled || event.vk != state.key)
    return HookAnswer::Pass;
  if (state.held_outside) {
    if (!down)
      state.held_outside = false;
    return HookAnswer::Pass;
  }
  // The press belonging to this release was not swallowed, so the release passes as well.
  if (!down)
    return HookAnswer::Pass;
  if (state.engaged)
    return HookAnswer::Swallow;
  if (!state.events)
    return HookAnswer::Pass;
  // `engaged` is set only after the message was accepted, so a later false always follows a queued
  // true.
  if (state.events->try_send(true) == channels::TrySend::Sent) {
    state.engaged = true;
    state.swallowed.insert(event.vk);
    return HookAnswer::Swallow;
  }
  // Nobody listens any more: the clutch stays off until it is configured again.
  state.enabled = false;
  return HookAnswer::Pass;
}

void reset_clutch_context() {
  auto context = clutch_context().lock(context_lock);
  if (!context)
    return;
  **context = ClutchContext{};
}

} // namespace tessaline::shell
