#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/display_source.hpp"

namespace tessaline::platform::linux_desktop {

// Display records read from a JSON file (docs/displays.md); every call looks at the file and parses it again when
// it changed, so rewriting the file is a display change seen by the next call. Without a file, one primary
// 1920x1080 monitor at 96 dpi.
std::unique_ptr<DisplaySource> make_json_display_source(std::optional<std::filesystem::path> file);

} // namespace tessaline::platform::linux_desktop
