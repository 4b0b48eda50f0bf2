/*
 * Answers for a process without a package: the status is fixed, and opening a startup task fails
 * with that status's text whatever the ID. Codes without a text of their own are shown by number.
 */
#include "platform/startup_task.hpp"

#include <fmt/format.h>

namespace tessaline::platform {

std::uint32_t current_package_status() { return package_status_no_package; }

std::string system_error_text(std::uint32_t code) {
  switch (code) {
  case package_status_no_package:
    return "The process has no package identity. (os error 15700)";
  case package_status_buffer_too_small:
    return "The data area passed to a system call is too small. (os error 122)";
  default:
    return fmt::format("system error {} (os error {})", code, code);
  }
}

Result<std::unique_ptr<StartupTask>> open_startup_task(std::string_view /*task_id*/) {
  return fail(system_error_text(package_status_no_package));
}

} // namespace tessaline::platform
