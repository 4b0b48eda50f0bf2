#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "app/core/coordinator_command.hpp"
#include "platform/desktop_session.hpp"
#include "platform/window_messages.hpp"
#include "support/result.hpp"

namespace tessaline::tray {

// Session lock, suspend and resume as the listener window last saw them; the coordinator watches it.
using DesktopState = core::PowerSessionState;
using DesktopStateSender = core::PowerSessionSender;

// Session-change notices (wParam of WM_WTSSESSION_CHANGE) and power notices (wParam of WM_POWERBROADCAST).
inline constexpr std::uint64_t wts_session_lock = 7;
inline constexpr std::uint64_t wts_session_unlock = 8;
inline constexpr std::uint64_t pbt_apm_suspend = 4;
inline constexpr std::uint64_t pbt_apm_resume_suspend = 7;
inline constexpr std::uint64_t pbt_apm_resume_automatic = 18;

// Applies a session or power notice to the state and publishes it (one write, one version bump). False when the
// notice changes nothing the state holds (such as a battery notice); then nothing is published.
bool record_session_event(const platform::WindowMessage& message, DesktopStateSender& sender);

// What the window procedure did with a message: whether it handled it itself (a session or power notice that was
// applied), or left it to the default handling.
enum class ListenerAnswer { Applied, Default };

// The hidden listener window's part on the tray thread: it turns display and settings changes and the settings
// window's wake-up into coordinator commands, and session, power and desktop-switch notices into the desktop
// state. Destroying it tears it down.
class DisplayListener {
public:
  DisplayListener(const DisplayListener&) = delete;
  DisplayListener& operator=(const DisplayListener&) = delete;
  ~DisplayListener();

  // The window procedure.
  ListenerAnswer handle(const platform::WindowMessage& message);

  // The desktop-switch hook: the state's version moves without the value changing, so the coordinator looks at
  // the input desktop again at once.
  void desktop_switched();

  bool session_registered() const { return session_registered_; }
  bool switch_hook_installed() const { return hook_installed_; }

private:
  friend std::unique_ptr<DisplayListener> create_display_listener(core::CommandSender, DesktopStateSender,
                                                                  std::unique_ptr<platform::DesktopSessionEvents>);
  DisplayListener(core::CommandSender commands, DesktopStateSender desktop_state,
                  std::unique_ptr<platform::DesktopSessionEvents> events);

  std::optional<core::CommandSender> commands_;
  // On Linux desktop switches are announced from the thread that switched; each state write is whole.
  std::mutex state_mutex_;
  std::optional<DesktopStateSender> desktop_state_;
  std::unique_ptr<platform::DesktopSessionEvents> events_;
  bool session_registered_ = false;
  bool hook_installed_ = false;
};

// Registers for session notices and hooks desktop switches; either failing is logged and the listener works on
// without it.
std::unique_ptr<DisplayListener> create_display_listener(
    core::CommandSender commands, DesktopStateSender desktop_state,
    std::unique_ptr<platform::DesktopSessionEvents> events = platform::make_desktop_session_events());

// Unregisters the session notices, removes the hook, closes the desktop state for its watchers and lets go of the
// command sender. Failures are ignored.
void destroy_display_listener(std::unique_ptr<DisplayListener> listener);

} // namespace tessaline::tray
