#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/settings/page_host/page_host_events.hpp"

namespace tessaline::settings {

// The longest web message read, in bytes of its JSON text.
inline constexpr std::size_t page_message_limit = 0x40000;

// True when a navigation to `uri` must be cancelled: only the page itself may load.
bool navigation_cancelled(std::string_view page_address, std::string_view uri);

// What a web message from `source` gives the UI loop: nothing for another document, a text over the limit, an
// unreadable message or one of another version.
std::optional<PageHostEvent> receive_web_message(std::string_view page_address, std::string_view source,
                                                 std::string_view json);

} // namespace tessaline::settings
