#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/records/pencil_shortcuts.hpp"
#include "app/records/settings_window_link.hpp"
#include "platform/window_messages.hpp"
#include "support/channels/queue.hpp"

namespace tessaline::settings_app {

// The settings window's own messages; 0x8003 (a pane code) and 0x8004 (status changed) come from other processes.
inline constexpr std::uint64_t ui_wake_message = 0x8001;  // an event waits in the UI event channel
inline constexpr std::uint64_t deferred_message = 0x8002; // wParam: the message it stands for; lParam: its wParam
inline constexpr std::uint64_t show_pane_message = records::settings_show_pane_message;
inline constexpr std::uint64_t status_changed_message = records::settings_status_changed_message;

enum class WindowAction { minimize, toggle_maximize, close, start_drag };

// A message of the page: its action and payload (any JSON value).
struct PageMessage {
  std::string action;
  nlohmann::json payload;
};
struct WindowControl {
  WindowAction action = WindowAction::minimize;
};
// The status poll thread deposited a status; the backend takes it out of its slot.
struct StatusReady {};
// The outcome of an update worker; its contents belong to the update flow.
struct WorkerResult;
struct WorkerDone {
  std::shared_ptr<WorkerResult> result;
};
struct ShortcutRecorded {
  std::string id;
  records::Chord chord;
};
struct RunningApps {
  std::string id;
  std::vector<records::AppInfo> apps;
};
struct WallpaperReady {
  std::uint64_t generation = 0;
  std::string data_url;
};
struct QuitRequested {};
struct NavigationFailed {};

using UiEvent = std::variant<PageMessage, WindowControl, StatusReady, WorkerDone, ShortcutRecorded, RunningApps,
                             WallpaperReady, QuitRequested, NavigationFailed>;

// Posts a message to the main window from any thread; false when it could not be posted.
using WindowPoster = std::function<bool(const platform::WindowMessage&)>;

// The sending end of the UI event channel, paired with the main window so that every send wakes the loop.
// Copies share the channel.
struct UiEventSender {
  channels::Sender<UiEvent> channel;
  WindowPoster wake;
};

// The channel (unbounded, many senders) with its sender paired to `wake`; the receiver stays on the UI thread.
std::pair<UiEventSender, channels::Receiver<UiEvent>> make_ui_event_channel(WindowPoster wake);

// Puts the event into the channel and, when it went in, posts 0x8001 (a failed post is ignored). When the
// receiver is gone the event is dropped.
void post_ui_event(const UiEventSender& sender, UiEvent event);

} // namespace tessaline::settings_app
