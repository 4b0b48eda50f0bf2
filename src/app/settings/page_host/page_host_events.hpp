#pragma once

#include <functional>
#include <string_view>
#include <variant>

#include "app/settings/page_host/page_messages.hpp"

namespace tessaline::settings {

// What the page host hands the UI loop. It never acts on a message itself: effects run later on the loop, in the
// order the messages came.
struct WindowControlEvent {
  WindowAction action = WindowAction::minimize;
  bool operator==(const WindowControlEvent&) const = default;
};
struct PageMessageEvent {
  Message message;
  bool operator==(const PageMessageEvent&) const = default;
};
struct NavigationFailedEvent {
  bool operator==(const NavigationFailedEvent&) const = default;
};
using PageHostEvent = std::variant<WindowControlEvent, PageMessageEvent, NavigationFailedEvent>;

// Puts an event into the UI event channel and wakes the loop; callable from any thread.
using PageHostEventSender = std::function<void(PageHostEvent)>;

} // namespace tessaline::settings
