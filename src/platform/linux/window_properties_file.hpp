#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::platform::linux_os {

// A window's properties as other processes see them: the file "<class>.props" in the runtime folder holds
// {"pid": P, "window": W, "properties": [names]} for the live window of the class (docs/foreground.md). It is
// replaced whole at every change, so a reader never sees half of it, and removed with the window.
void publish_window_properties(std::string_view window_class, std::uint64_t window,
                               const std::vector<std::string>& properties);
void remove_window_properties(std::string_view window_class);

// The properties published for the class by process `process_id`; none when nothing is published, the file does
// not read, or another process published it.
std::vector<std::string> published_window_properties(std::string_view window_class, std::uint32_t process_id);
// The same for the file's text.
std::vector<std::string> read_published_properties(std::string_view text, std::uint32_t process_id);

} // namespace tessaline::platform::linux_os
