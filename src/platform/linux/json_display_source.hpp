#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/display_source.hpp"

namespace tessaline::platform::linux_desktop {

// Display records read from a JSON file (docs/displays.md) at every call, so rewriting the file is a display
// change; without a file, one primary 1920x1080 monitor at 96 dpi.
std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file);

} // namespace tessaline::platform::linux_desktop
