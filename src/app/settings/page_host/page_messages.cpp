#include "app/settings/page_host/page_messages.hpp"

#include <array>
#include <set>
#include <utility>

#include "support/strict_json_reader.hpp"

namespace tessaline::settings {
namespace {

constexpr std::array<std::pair<std::string_view, WindowAction>, 4> window_actions{{
    {"minimize", WindowAction::minimize},
    {"toggleMaximize", WindowAction::toggle_maximize},
    {"close", WindowAction::close},
    {"startDrag", WindowAction::start_drag},
}};

// Reads one object whose members `on_member(key, reader)` takes one by one (value included); nothing may follow
// the object but white space. A member named twice, whichever it is, makes the whole text unreadable.
template <typename OnMember> bool read_whole_object(std::string_view json, OnMember&& on_member) {
  std::set<std::string, std::less<>> seen;
  auto read = parse_json(json, [&](JsonReader& reader) {
    return reader.read_compound<bool>(
        "an object",
        [&](JsonReader& inner) -> JsonRead<bool> {
          auto visited = inner.for_each_member([&](std::string key) -> JsonRead<void> {
            if (!seen.insert(key).second)
              return std::unexpected(duplicate_field(key));
            if (auto colon = inner.object_colon(); !colon)
              return colon;
            return on_member(key, inner);
          });
          if (!visited)
            return std::unexpected(visited.error());
          return true;
        },
        [](JsonReader&) -> JsonRead<bool> { return json_fail("not an object"); });
  });
  return read.has_value();
}

} // namespace

std::optional<WindowAction> window_action_named(std::string_view name) {
  for (const auto& [text, action] : window_actions)
    if (text == name)
      return action;
  return std::nullopt;
}

std::string_view window_action_name(WindowAction action) {
  for (const auto& [text, named] : window_actions)
    if (named == action)
      return text;
  return {};
}

std::optional<WindowMessage> read_window_message(std::string_view json) {
  std::optional<std::string> type;
  std::optional<std::string> action;
  const bool read = read_whole_object(json, [&](const std::string& key, JsonReader& reader) -> JsonRead<void> {
    std::optional<std::string>* slot = key == "type" ? &type : key == "action" ? &action : nullptr;
    if (slot == nullptr)
      return json_fail("not a window-control member");
    auto text = reader.read_string();
    if (!text)
      return std::unexpected(text.error());
    *slot = std::move(*text);
    return {};
  });
  if (!read || type != "windowControl" || !action)
    return std::nullopt;
  const auto named = window_action_named(*action);
  if (!named)
    return std::nullopt;
  return WindowMessage{*named};
}

std::optional<Message> read_page_message(std::string_view json) {
  std::optional<std::uint32_t> version;
  std::optional<std::string> action;
  std::optional<nlohmann::json> payload;
  const bool read = read_whole_object(json, [&](const std::string& key, JsonReader& reader) -> JsonRead<void> {
    if (key == "version") {
      auto number = reader.read_unsigned(0xFFFFFFFFu, "u32");
      if (!number)
        return std::unexpected(number.error());
      version = static_cast<std::uint32_t>(*number);
      return {};
    }
    if (key == "action") {
      auto text = reader.read_string();
      if (!text)
        return std::unexpected(text.error());
      action = std::move(*text);
      return {};
    }
    if (key == "payload") {
      // The strict reader checks the payload's syntax; the DOM keeps it for the action that reads it.
      reader.peek_whitespace();
      const std::size_t start = reader.offset();
      if (auto skipped = reader.skip_value(); !skipped)
        return skipped;
      auto value = nlohmann::json::parse(json.substr(start, reader.offset() - start), nullptr, false);
      if (value.is_discarded())
        return json_fail("unreadable payload");
      payload = std::move(value);
      return {};
    }
    return reader.skip_value();
  });
  if (!read || !version || !action || !payload)
    return std::nullopt;
  return Message{*version, std::move(*action), std::move(*payload)};
}

PageInput read_web_message(std::string_view json) {
  if (auto window = read_window_message(json))
    return *window;
  auto message = read_page_message(json);
  if (!message || message->version != 1)
    return std::monostate{};
  return std::move(*message);
}

std::string page_event_text(std::string_view event, const nlohmann::json& data) {
  nlohmann::ordered_json text;
  text["version"] = 1;
  text["event"] = event;
  text["data"] = data;
  // Our own data carries text from the page and the system; a stray byte is replaced rather than ending the post.
  return text.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tessaline::settings
