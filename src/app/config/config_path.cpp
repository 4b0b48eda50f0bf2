#include "app/config/config_path.hpp"

#include "platform/data_directory.hpp"

namespace tessaline::config {

std::optional<std::filesystem::path> config_file_path() {
  auto folder = platform::data_directory();
  if (!folder)
    return std::nullopt;
  return *folder / "config.toml";
}

} // namespace tessaline::config
