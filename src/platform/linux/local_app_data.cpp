#include "platform/local_app_data.hpp"

#include <cstdlib>

#include "platform/data_directory.hpp"

namespace tessaline::platform {
namespace {

std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
  if (auto folder = variable("LOCALAPPDATA"))
    return folder;
  if (auto folder = variable("XDG_DATA_HOME"))
    return folder;
  // The user's profile folder is USERPROFILE, else HOME, as Windows keeps local application data inside the profile.
  if (auto profile = home_folder(); profile && !profile->empty())
    return *profile / ".local" / "share";
  return std::nullopt;
}

} // namespace tessaline::platform
