#pragma once

#include <functional>
#include <memory>

#include "support/result.hpp"

namespace tessaline::platform {

// Session-change notices (WTSRegisterSessionNotification) and the WinEvent hook for desktop switches
// (EVENT_SYSTEM_DESKTOPSWITCH), as the hidden listener window asks for them.
class DesktopSessionEvents {
public:
  virtual ~DesktopSessionEvents() = default;
  // Lock and unlock notices of this session reach the listener window as WM_WTSSESSION_CHANGE.
  virtual Result<void> register_session_notifications() = 0;
  virtual Result<void> unregister_session_notifications() = 0;
  // `on_switch` runs, on the thread that installed the hook, for every switch of the input desktop.
  virtual Result<void> install_desktop_switch_hook(std::function<void()> on_switch) = 0;
  virtual Result<void> remove_desktop_switch_hook() = 0;
};

std::unique_ptr<DesktopSessionEvents> make_desktop_session_events();

// Whether the calling thread's desktop is the one that receives user input (GetThreadDesktop and UOI_IO); a
// failure of either call counts as false.
bool is_input_desktop();

} // namespace tessaline::platform
