#include "platform/program_launch.hpp"

#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

Result<std::filesystem::path> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return fail("cannot find this program's file: {}", error.message());
  return path;
}

Result<void> launch_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const auto spawned = linux_os::spawn_in_own_group(program, arguments);
  if (spawned.code != 0)
    return linux_os::system_failure(spawned.code);
  linux_os::reap_in_background(spawned.pid);
  return {};
}

} // namespace tessaline::platform
