#include "app/config/config_path.hpp"

#include "platform/data_directory.hpp"

namespace tessaline::config {

std::optional<std::filesystem::path> config_file_path() { return platform::data_directory_file("config.toml"); }

} // namespace tessaline::config
