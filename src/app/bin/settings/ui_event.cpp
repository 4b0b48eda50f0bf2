#include "app/bin/settings/ui_event.hpp"

namespace tessaline::settings_app {

std::pair<UiEventSender, channels::Receiver<UiEvent>> make_ui_event_channel(WindowPoster wake) {
  auto [sender, receiver] = channels::unbounded<UiEvent>();
  return {UiEventSender{std::move(sender), std::move(wake)}, std::move(receiver)};
}

void post_ui_event(const UiEventSender& sender, UiEvent event) {
  if (sender.channel.try_send(std::move(event)) != channels::TrySend::Sent)
    return;
  if (sender.wake)
    (void)sender.wake(platform::WindowMessage{ui_wake_message, 0, 0});
}

} // namespace tessaline::settings_app
