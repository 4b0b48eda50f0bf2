#pragma once

#include <filesystem>
#include <optional>

namespace tessaline::platform {

// The user's local application data folder: LOCALAPPDATA, else XDG_DATA_HOME, else the user's profile folder
// (`home_folder`: USERPROFILE, else HOME) joined with ".local/share". Empty values count as unset. Nothing when none of
// them is set. Touches nothing on disk.
std::optional<std::filesystem::path> local_app_data_folder();

} // namespace tessaline::platform
