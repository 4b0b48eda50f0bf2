#include "platform/link_opener.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/detached_spawn.hpp"

namespace tessaline::platform {
namespace {

constexpr int xdg_open_no_tool = 3;

// posix_spawn takes a path, not a name: the first executable "xdg-open" along PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr)
    return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      const auto candidate = std::filesystem::path(folder) / name;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::uint32_t append_to_log(const char* log, std::string_view link) {
  std::ofstream out(log, std::ios::app | std::ios::binary);
  out << link << '\n';
  out.flush();
  return out ? link_open_succeeded : link_open_failed;
}

} // namespace

std::uint32_t open_link(std::string_view link) {
  if (const char* log = std::getenv("TESSALINE_LINK_LOG"); log != nullptr && *log != '\0')
    return append_to_log(log, link);
  const auto program = find_on_path("xdg-open");
  if (!program)
    return link_open_failed;
  // Its own process group, so that what xdg-open starts is no child of ours and outlives this process.
  const auto spawned = linux_os::spawn_in_own_group(*program, {std::string(link)});
  if (spawned.code != 0)
    return link_open_failed;
  int status = 0;
  while (::waitpid(spawned.pid, &status, 0) < 0) {
    if (errno != EINTR)
      return link_open_failed;
  }
  if (!WIFEXITED(status))
    return link_open_failed;
  switch (WEXITSTATUS(status)) {
  case 0:
    return link_open_succeeded;
  case xdg_open_no_tool:
    return link_open_no_association;
  default:
    return link_open_failed;
  }
}

} // namespace tessaline::platform
