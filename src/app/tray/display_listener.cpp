#include "app/tray/display_listener.hpp"

#include <spdlog/spdlog.h>

#include "app/tray/tray_loop.hpp"

namespace tessaline::tray {

bool record_session_event(const platform::WindowMessage& message, DesktopStateSender& sender) {
  auto state = sender.borrow();
  if (message.message == platform::wm_wtssession_change && message.wparam == wts_session_lock) {
    state.session_locked = true;
  } else if (message.message == platform::wm_wtssession_change && message.wparam == wts_session_unlock) {
    state.session_locked = false;
  } else if (message.message == platform::wm_powerbroadcast && message.wparam == pbt_apm_suspend) {
    state.suspended = true;
  } else if (message.message == platform::wm_powerbroadcast &&
             (message.wparam == pbt_apm_resume_suspend || message.wparam == pbt_apm_resume_automatic)) {
    // Windows may report one resume with both notices; each counts.
    state.suspended = false;
    ++state.resume_count;
  } else {
    return false;
  }
  sender.send(state);
  return true;
}

DisplayListener::DisplayListener(core::CommandSender commands, DesktopStateSender desktop_state,
                                 std::unique_ptr<platform::DesktopSessionEvents> events)
    : commands_(std::move(commands)), desktop_state_(std::move(desktop_state)), events_(std::move(events)) {}

DisplayListener::~DisplayListener() {
  if (session_registered_)
    (void)events_->unregister_session_notifications();
  if (hook_installed_)
    (void)events_->remove_desktop_switch_hook();
  session_registered_ = false;
  hook_installed_ = false;
  // Being the only sender, releasing it closes the state for the coordinator.
  {
    std::lock_guard hold(state_mutex_);
    desktop_state_.reset();
  }
  commands_.reset();
}

ListenerAnswer DisplayListener::handle(const platform::WindowMessage& message) {
  // A command into a closed channel means the coordinator has ended: it is dropped, never waited for.
  switch (message.message) {
  case platform::wm_wininichange:
  case platform::wm_displaychange:
  case platform::wm_dpichanged:
    if (commands_)
      (void)commands_->try_send(core::CoordinatorCommand{core::CoordinatorCommand::DisplayChanged{}});
    return ListenerAnswer::Default;
  case control_inbox_message:
    if (commands_)
      (void)commands_->try_send(core::CoordinatorCommand{core::CoordinatorCommand::ControlInbox{}});
    return ListenerAnswer::Default;
  case platform::wm_powerbroadcast:
  case platform::wm_wtssession_change: {
    std::lock_guard hold(state_mutex_);
    if (desktop_state_ && record_session_event(message, *desktop_state_))
      return ListenerAnswer::Applied;
    return ListenerAnswer::Default;
  }
  default:
    return ListenerAnswer::Default;
  }
}

void DisplayListener::desktop_switched() {
  std::lock_guard hold(state_mutex_);
  if (desktop_state_)
    desktop_state_->send(desktop_state_->borrow());
}

std::unique_ptr<DisplayListener> create_display_listener(core::CommandSender commands, DesktopStateSender desktop_state,
                                                         std::unique_ptr<platform::DesktopSessionEvents> events) {
  std::unique_ptr<DisplayListener> listener(
      new DisplayListener(std::move(commands), std::move(desktop_state), std::move(events)));
  if (auto registered = listener->events_->register_session_notifications(); registered) {
    listener->session_registered_ = true;
  } else {
    spdlog::warn("[tray] session notifications unavailable: {}", registered.error().message);
  }
  auto* raw = listener.get();
  if (auto hooked = listener->events_->install_desktop_switch_hook([raw] { raw->desktop_switched(); }); hooked) {
    listener->hook_installed_ = true;
  } else {
    spdlog::warn("[tray] desktop switch hook unavailable; polling input desktop");
  }
  return listener;
}

void destroy_display_listener(std::unique_ptr<DisplayListener> listener) { listener.reset(); }

} // namespace tessaline::tray
