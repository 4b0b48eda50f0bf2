#include "platform/data_directory.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline::platform {
namespace {

// The folder last made from the variables, per thread: the receiver asks for it several times a second, and
// building a path splits it into its parts each time. It is made anew whenever a variable says otherwise.
struct RememberedFolder {
  bool known = false;
  bool from_profile = false;
  std::string value;
  std::filesystem::path home;
  std::filesystem::path data;
  std::vector<std::pair<std::string, std::filesystem::path>> files; // name, path in `data`
};

RememberedFolder* remembered_home() {
  thread_local RememberedFolder remembered;
  const char* profile = std::getenv("USERPROFILE");
  const char* chosen = profile != nullptr ? profile : std::getenv("HOME");
  if (chosen == nullptr)
    return nullptr;
  const bool from_profile = profile != nullptr;
  if (!remembered.known || remembered.from_profile != from_profile || remembered.value != chosen) {
    remembered.value = chosen;
    remembered.from_profile = from_profile;
    remembered.home = std::filesystem::path(remembered.value);
    remembered.data = remembered.home / ".tessaline";
    remembered.files.clear();
    remembered.known = true;
  }
  return &remembered;
}

} // namespace

std::optional<std::filesystem::path> home_folder() {
  if (const auto* remembered = remembered_home())
    return remembered->home;
  return std::nullopt;
}

std::optional<std::filesystem::path> data_directory() {
  if (const auto* remembered = remembered_home())
    return remembered->data;
  return std::nullopt;
}

std::optional<std::filesystem::path> data_directory_file(std::string_view name) {
  auto* remembered = remembered_home();
  if (!remembered)
    return std::nullopt;
  for (const auto& [known, path] : remembered->files)
    if (known == name)
      return path;
  // A program names a handful of the folder's files; a bound keeps a caller that makes names anew from growing it.
  constexpr std::size_t most_remembered = 16;
  auto path = remembered->data / name;
  if (remembered->files.size() < most_remembered)
    remembered->files.emplace_back(std::string(name), path);
  return path;
}

} // namespace tessaline::platform
