#include "platform/program_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

Result<std::filesystem::path> current_executable() {
  // One readlink into a buffer that is grown when the name fills it: the tray asks every second, and the standard
  // library's read_symlink looks at the link's size first, one system call more.
  std::string name(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
    if (length < 0)
      return fail("cannot find this program's file: {}", std::error_code(errno, std::generic_category()).message());
    if (static_cast<std::size_t>(length) < name.size()) {
      name.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(std::move(name));
    }
    name.resize(name.size() * 2);
  }
}

Result<void> launch_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const auto spawned = linux_os::spawn_in_own_group(program, arguments);
  if (spawned.code != 0)
    return linux_os::system_failure(spawned.code);
  linux_os::reap_in_background(spawned.pid);
  return {};
}

} // namespace tessaline::platform
