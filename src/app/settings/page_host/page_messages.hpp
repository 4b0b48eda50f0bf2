#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tessaline::settings {

// What the page may ask of the window frame it draws itself.
enum class WindowAction { minimize, toggle_maximize, close, start_drag };

// "minimize", "toggleMaximize", "close", "startDrag"; nothing for any other text (case counts).
std::optional<WindowAction> window_action_named(std::string_view name);
std::string_view window_action_name(WindowAction action);

// {"type":"windowControl","action":…}: exactly these two members, in either order.
struct WindowMessage {
  WindowAction action = WindowAction::minimize;
  bool operator==(const WindowMessage&) const = default;
};

// {"version":…,"action":…,"payload":…}: all three required, others ignored. The payload is kept as the page sent
// it; each action reads the members it needs.
struct Message {
  std::uint32_t version = 0;
  std::string action;
  nlohmann::json payload;
  bool operator==(const Message&) const = default;
};

// Nothing when `json` is not a window-control message.
std::optional<WindowMessage> read_window_message(std::string_view json);
// Nothing when `json` is unreadable as a page message (missing or doubled member, a version that is not an integer
// from 0 to 4294967295, text after the value).
std::optional<Message> read_page_message(std::string_view json);

// The web message as the UI loop gets it: a window-control message, a page message of version 1, or nothing
// (dropped without an answer).
using PageInput = std::variant<std::monostate, WindowMessage, Message>;
PageInput read_web_message(std::string_view json);

// The compact text of the event {"version":1,"event":NAME,"data":DATA}.
std::string page_event_text(std::string_view event, const nlohmann::json& data);

} // namespace tessaline::settings
