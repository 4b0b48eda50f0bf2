#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "app/bin/settings/latest_status_slot.hpp"
#include "app/bin/settings/quit_watch.hpp"
#include "app/bin/settings/settings_loop.hpp"
#include "app/bin/settings/settings_main.hpp"
#include "app/bin/settings/ui_event.hpp"
#include "platform/named_event.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// The receiver rewrites status.json when something changes and tells the window with 0x8004; between those, a
// look five times a second keeps the page close enough to the truth without reading the file busily.
inline constexpr std::chrono::milliseconds status_poll_period{200};

// Waits on `clock` until a wake token arrives or the period has passed. False when every sender is gone: the UI
// loop has ended, and so should the poll.
bool wait_for_next_poll(channels::Receiver<PollWake>& wake, const Clock& clock);

// What the poll reads and watches. The status comes already judged: a reading that failed or is too old is none.
template <typename Status> struct StatusPollServices {
  std::function<std::optional<Status>()> read_fresh_status;
  std::function<Result<std::unique_ptr<platform::NamedEvent>>()> open_quit_event;
  // Asked once a second: true when an updater takes the installation and the window must go.
  std::function<bool()> updater_takes_over;
  const Clock* clock = &system_clock();
};

inline constexpr std::chrono::seconds updater_check_period{1};

// The status poll's whole life on the calling thread: it ends when the receiver asks the window to close (after
// telling the UI loop) or when the UI loop drops its wake sender. A quit event that cannot be made leaves the poll
// running without it.
template <typename Status>
void run_status_poll(const StatusPollServices<Status>& services, LatestStatusSlot<Status>& slot,
                     const UiEventSender& sender, channels::Receiver<PollWake> wake) {
  std::unique_ptr<platform::NamedEvent> event;
  if (services.open_quit_event) {
    if (auto opened = services.open_quit_event())
      event = std::move(*opened);
  }
  QuitWatch quit(std::move(event));
  std::optional<std::chrono::steady_clock::time_point> updater_checked;
  for (;;) {
    if (quit.quit_requested()) {
      post_ui_event(sender, QuitRequested{});
      return;
    }
    if (services.updater_takes_over &&
        (!updater_checked || services.clock->steady_now() - *updater_checked >= updater_check_period)) {
      updater_checked = services.clock->steady_now();
      if (services.updater_takes_over()) {
        post_ui_event(sender, QuitRequested{});
        return;
      }
    }
    if (slot.deposit(services.read_fresh_status()))
      post_ui_event(sender, StatusReady{});
    if (!wait_for_next_poll(wake, *services.clock))
      return;
  }
}

// The poll on a thread of its own; the handle's `join` waits for it once.
template <typename Status>
PollThread start_status_poll(StatusPollServices<Status> services, std::shared_ptr<LatestStatusSlot<Status>> slot,
                             UiEventSender sender, channels::Receiver<PollWake> wake) {
  auto thread = std::make_shared<std::thread>(
      [services = std::move(services), slot = std::move(slot), sender = std::move(sender),
       wake = std::move(wake)]() mutable { run_status_poll(services, *slot, sender, std::move(wake)); });
  return PollThread{[thread] {
    if (thread->joinable())
      thread->join();
  }};
}

} // namespace tessaline::settings_app
