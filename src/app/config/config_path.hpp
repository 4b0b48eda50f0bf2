#pragma once

#include <filesystem>
#include <optional>

namespace tessaline::config {

// `config.toml` in the data directory, or nothing when no home folder is known. Every other shared file of the
// data directory is a sibling of this path. Touches nothing on disk.
std::optional<std::filesystem::path> config_file_path();

} // namespace tessaline::config
