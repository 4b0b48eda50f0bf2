#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/key_state.hpp"
#include "platform/keyboard_hook.hpp"
#include "support/channels/queue.hpp"
#include "support/result.hpp"

// The keyboard draw clutch: while its draw key is held, finger input draws. A low-level keyboard hook on a
// thread of its own keeps the draw key from the foreground application while the key works as the clutch and
// reports each engage (true) and release (false) on a channel.
namespace tessaline::shell {

// Marks keyboard input the receiver injected itself; the clutch leaves such input alone.
inline constexpr std::uint64_t synthetic_input_tag = 0x54534C4E;

inline constexpr std::string_view keyboard_clutch_thread_name = "tessaline-keyboard-clutch";

// The virtual key of a draw-key name ("LeftShift" … "RightAlt", compared exactly), or none.
std::optional<std::uint32_t> draw_key_code(std::string_view key_name);

// What the clutch asks of the desktop. One set serves the whole process, as the hook procedure gets no user
// data.
struct ClutchFacilities {
  // Makes the hook thread's message queue; called on the hook thread.
  std::function<std::shared_ptr<platform::KeyboardHookThread>()> make_hook_thread;
  // GetAsyncKeyState.
  std::shared_ptr<platform::KeyState> key_state;
  // Whether the settings window in front is recording a key chord, so the draw key must reach it.
  std::function<bool()> recording_shortcut;
};

// The facilities of `desktop`, with the given recording query.
ClutchFacilities desktop_clutch_facilities(std::shared_ptr<platform::Desktop> desktop,
                                           std::function<bool()> recording_shortcut);

// Replaces the facilities the clutch uses (the process desktop, never recording, until set).
void use_clutch_facilities(ClutchFacilities facilities);

// The running clutch, owned by the receiver core. Destroying it stops it.
class KeyboardClutch {
public:
  KeyboardClutch(KeyboardClutch&& other) noexcept;
  KeyboardClutch& operator=(KeyboardClutch&&) = delete;
  KeyboardClutch(const KeyboardClutch&) = delete;
  KeyboardClutch& operator=(const KeyboardClutch&) = delete;
  ~KeyboardClutch();

  // Releases an engaged clutch (sending false), ends the hook thread and empties the shared context.
  void stop();

  // true when the clutch engages, false when it releases.
  channels::Receiver<bool>& receiver() { return receiver_; }

private:
  friend Result<KeyboardClutch> start_keyboard_clutch();
  friend void disarm_keyboard_clutch(KeyboardClutch& clutch);
  KeyboardClutch(std::thread thread, std::shared_ptr<platform::KeyboardHookThread> hook_thread,
                 channels::Receiver<bool> receiver);

  std::optional<std::thread> thread_;
  std::shared_ptr<platform::KeyboardHookThread> hook_thread_; // the target of the stop message
  channels::Receiver<bool> receiver_;
};

// Starts the hook thread and waits until its hook is installed. Only one clutch runs at a time.
Result<KeyboardClutch> start_keyboard_clutch();

// Sets the draw key and whether the clutch may engage.
Result<void> configure_keyboard_clutch(std::string_view key_name, bool enabled);

// Whether the draw key counts as held at this moment.
bool clutch_key_held();

// Disables the clutch, forgets swallowed keys and discards queued messages, without sending anything.
void disarm_keyboard_clutch(KeyboardClutch& clutch);

// The hook procedure.
platform::HookAnswer clutch_hook_proc(int code, std::uint64_t message, const platform::LowLevelKeyEvent& event);

// Puts the shared context back to its empty values.
void reset_clutch_context();

} // namespace tessaline::shell
