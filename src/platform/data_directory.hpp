#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessaline::platform {

// The user's profile folder: USERPROFILE, else HOME. A variable that is set but empty is used as it is.
// Nothing when neither is set. Touches nothing on disk.
std::optional<std::filesystem::path> home_folder();

// The home folder joined with ".tessaline"; nothing without a home folder. Touches nothing on disk:
// the folder is created by the first atomic write into it.
std::optional<std::filesystem::path> data_directory();

// The file `name` of the data directory; nothing without a home folder. Touches nothing on disk.
std::optional<std::filesystem::path> data_directory_file(std::string_view name);

} // namespace tessaline::platform
