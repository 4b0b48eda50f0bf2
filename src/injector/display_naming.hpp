#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "injector/display_entry.hpp"

namespace tessaline::injector {

// True for the placeholder names Windows gives monitors it knows nothing about (English and Chinese forms),
// compared trimmed and with ASCII letters lower-cased; an empty text counts as generic too.
bool is_generic_monitor_name(std::string_view text);

// A monitor device-interface path: "\\?\" ... "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}" (GUID in any ASCII case).
bool is_monitor_interface_path(std::string_view device_id);

// The two keys a display-configuration path gives a monitor.
std::string adapter_display_key(std::string_view device_path, std::uint32_t target_id, std::string_view adapter_path);
std::string source_display_key(std::string_view device_path, std::uint32_t target_id, std::string_view gdi_name);

// Puts the collected monitors in list order and settles their keys and names: primary first, then by x, y and
// key; keys shared by several monitors made unique with "@x,y" and "#n"; unknown DPI defaulted; empty names
// replaced by "Display i" and " (primary)" appended to the primary display's name.
std::vector<DisplayEntry> finish_display_list(std::vector<DisplayEntry> displays);

} // namespace tessaline::injector
