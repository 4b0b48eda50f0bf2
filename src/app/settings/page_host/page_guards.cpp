#include "app/settings/page_host/page_guards.hpp"

#include "support/overloaded.hpp"

namespace tessaline::settings {

bool navigation_cancelled(std::string_view page_address, std::string_view uri) { return uri != page_address; }

std::optional<PageHostEvent> receive_web_message(std::string_view page_address, std::string_view source,
                                                 std::string_view json) {
  if (source != page_address || json.size() > page_message_limit)
    return std::nullopt;
  return std::visit(
      Overloaded{
          [](std::monostate) -> std::optional<PageHostEvent> { return std::nullopt; },
          [](const WindowMessage& window) -> std::optional<PageHostEvent> { return WindowControlEvent{window.action}; },
          [](Message&& message) -> std::optional<PageHostEvent> { return PageMessageEvent{std::move(message)}; },
      },
      read_web_message(json));
}

} // namespace tessaline::settings
