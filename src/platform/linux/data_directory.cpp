#include "platform/data_directory.hpp"

#include <cstdlib>

namespace tessaline::platform {

std::optional<std::filesystem::path> home_folder() {
  if (const char* profile = std::getenv("USERPROFILE"))
    return std::filesystem::path(profile);
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home);
  return std::nullopt;
}

std::optional<std::filesystem::path> data_directory() {
  auto home = home_folder();
  if (!home)
    return std::nullopt;
  return *home / ".tessaline";
}

} // namespace tessaline::platform
