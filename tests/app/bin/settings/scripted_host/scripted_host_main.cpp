// The settings window with its real page host and browser control, driven by a script instead of the backend:
// every UI event is printed to standard output as one JSON line, and every line read from standard input,
// {"event":NAME,"data":DATA}, is posted to the page. Window controls and the resize rim act on the window as the
// UI loop would. The browser tests drive the page through it.
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/bin/settings/settings_window.hpp"
#include "app/bin/settings/ui_event.hpp"
#include "app/bin/settings/webview_page_host.hpp"
#include "app/settings/page_host/page_asset.hpp"
#include "support/overloaded.hpp"

namespace tessaline::settings {
PageAssetTable scripted_host_assets();
} // namespace tessaline::settings

namespace tessaline::settings_app {
namespace {

// Invalid UTF-8 is replaced, since the default handler would throw on it. An indent of -1 keeps
// the object on one line, and std::endl flushes, so a reader waiting on the pipe gets the event at
// once.
void print(const nlohmann::json& line) {
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

std::string_view action_name(WindowAction action) {
  switch (action) {
  case WindowAction::minimize:
    return "minimize";
  case WindowAction::toggle_maximize:
    return "toggleMaximize";
  case WindowAction::close:
    return "close";
  case WindowAction::start_drag:
    return "startDrag";
  }
  // Reached only by a value outside the cases above; the switch has no default.
  return "";
}

// Lines of standard input, handed to the UI thread with a wake-up; the end of input closes the window.
class ScriptInput {
public:
  // The thread starts in the constructor's body, when the mutex and the queue already exist.
  explicit ScriptInput(WindowPoster wake) : wake_(std::move(wake)) {
    thread_ = std::thread([this] {
      for (std::string line; std::getline(std::cin, line);) {
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(std::move(line));
        }
        // The line is queued and the lock released before the wake-up is posted, so the UI thread
        // finds the line when it wakes and does not have to wait for this thread.
        wake_({ui_wake_message, 0, 0});
      }
      // End of input takes the same way as a close message, so a script ends the run simply by
      // closing its pipe.
      wake_({platform::wm_close, 0, 0});
    });
    thread_.detach(); // blocked in a read of standard input until the process ends
  }

  std::deque<std::string> take() {
    // Takes the whole queue in one step. If three lines arrive before the first wake-up is
    // handled, that one gets all three and the later two find an empty queue, which is harmless.
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

private:
  WindowPoster wake_;
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::thread thread_;
};

Result<void> handle(platform::TopLevelWindow& window, UiEvent& event) {
  return std::visit(Overloaded{
                        [&](PageMessage& message) -> Result<void> {
                          // The event is printed before it is acted on, so a reader sees the cause
                          // ahead of its effects. A resize starts only if the payload is an object
                          // with a direction given as a string; the type tests come first because
                          // reading a member of another type would throw.
                          print({{"event", "pageMessage"}, {"action", message.action}, {"payload", message.payload}});
                          if (message.action == "resizeWindow" && message.payload.is_object() &&
                              message.payload.value("direction", nlohmann::json()).is_string())
                            start_sizing(window, message.payload["direction"].get<std::string>());
                          return {};
                        },
                        [&](WindowControl& control) -> Result<void> {
                          print({{"event", "windowControl"}, {"action", action_name(control.action)}});
                          // Window controls are both reported and carried out, so a test can check
                          // the printed action and the window's reaction.
                          window_control(window, control.action);
                          return {};
                        },
                        [&](NavigationFailed&) -> Result<void> {
                          print({{"event", "navigationFailed"}});
                          return {};
                        },
                        [&](auto&) -> Result<void> { return {}; },
                    },
                    event);
}

Result<void> deferred(platform::TopLevelWindow& window, PageHost& host, const platform::WindowMessage& message) {
  // The wparam of a deferred message carries the number of the window message it stands for. Sizes
  // and DPI changes refit the browser, moves are passed on to it, and setting or theme changes
  // renew its theme; other numbers succeed without effect.
  switch (message.wparam) {
  case platform::wm_size:
  case platform::wm_dpichanged:
    print({{"event", "windowMessage"}, {"message", message.wparam}, {"zoomed", window.zoomed()}});
    return host.fit_webview_bounds();
  case platform::wm_move:
    return host.notify_webview_moved();
  case platform::wm_settingchange:
  case platform::wm_themechanged:
    return host.apply_webview_theme();
  default:
    return {};
  }
}

int run() {
  auto window = create_settings_window();
  if (!window) {
    std::fprintf(stderr, "scripted host: %s\n", window.error().message.c_str());
    return 1;
  }
  // The channel needs the window's poster and the page host needs the sender, which fixes the
  // order window, channel, host.
  auto [sender, events] = make_ui_event_channel((*window)->poster());
  auto host = create_webview_page_host(**window, sender, settings::scripted_host_assets(), window_dark_mode);
  if (!host) {
    std::fprintf(stderr, "scripted host: %s\n", host.error().message.c_str());
    return 1;
  }
  // Printed only once the page host exists, and standard input is read only after it, so no
  // scripted line can arrive before there is a page host to post it to.
  print({{"event", "started"}});
  ScriptInput input((*window)->poster());

  for (;;) {
    auto message = (*window)->get_message();
    if (!message) {
      std::fprintf(stderr, "scripted host: %s\n", message.error().message.c_str());
      return 1;
    }
    // An empty message is the end of the loop and leads to exit code 0.
    if (!*message)
      break;
    // Closing is turned into a quit here and not dispatched; the loop goes round again and ends
    // when the quit comes out of the queue.
    if ((*message)->message == platform::wm_close) {
      (*window)->post_quit(0);
      continue;
    }
    Result<void> handled;
    // One wake-up drains both queues, the page's events first and the script's lines after them.
    if ((*message)->message == ui_wake_message) {
      while (auto event = events.try_recv()) {
        handled = handle(**window, *event);
        if (!handled)
          break;
      }
      for (const std::string& line : input.take()) {
        // Parsing without exceptions gives a discarded value for broken JSON, which is not an
        // object and so falls under the same test as a missing name. Such a line is reported and
        // skipped without ending the run; a line without "data" posts null.
        const auto posted = nlohmann::json::parse(line, nullptr, false);
        if (!posted.is_object() || !posted.contains("event") || !posted["event"].is_string()) {
          std::fprintf(stderr, "scripted host: unreadable line\n");
          continue;
        }
        handled = (*host)->post_page_event(posted["event"].get<std::string>(), posted.value("data", nlohmann::json()));
        if (!handled)
          break;
      }
    } else if ((*message)->message == deferred_message) {
      handled = deferred(**window, **host, **message);
    } else {
      (*window)->dispatch(**message);
    }
    if (!handled) {
      std::fprintf(stderr, "scripted host: %s\n", handled.error().message.c_str());
      return 1;
    }
  }
  return 0;
}

} // namespace
} // namespace tessaline::settings_app

int main() { return tessaline::settings_app::run(); }
