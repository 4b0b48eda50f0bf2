#include "app/update/verified_launch.hpp"

#include "app/update/install_paths.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/windows_command_line.hpp"
#include "platform/path_inspection.hpp"
#include "platform/shell_launch.hpp"

namespace tessaline::update {
namespace {

std::unexpected<LaunchFailure> failure(Error error) { return std::unexpected(LaunchFailure{false, std::move(error)}); }
std::unexpected<LaunchFailure> failure(std::string message) { return failure(Error{std::move(message)}); }

template <typename T> std::expected<T, LaunchFailure> checked(Result<T> result) {
  if (!result)
    return failure(std::move(result.error()));
  return std::move(*result);
}

#define LAUNCH_TRY(expr)                                                                                               \
  __extension__({                                                                                                      \
    auto launch_try_result_ = checked(expr);                                                                           \
    if (!launch_try_result_)                                                                                           \
      return std::unexpected(std::move(launch_try_result_.error()));                                                   \
    std::move(*launch_try_result_);                                                                                    \
  })

Result<std::filesystem::path> check_executable(const std::filesystem::path& executable) {
  if (!executable.is_absolute())
    return fail("launch executable must be absolute");
  if (!executable.has_relative_path() || !executable.has_filename() || executable.parent_path().empty())
    return fail("missing launch directory");
  TRY(check_install_path(executable.parent_path()));
  const platform::PathEntry entry = TRY(platform::inspect_path(executable));
  if (entry.kind == platform::ObjectKind::directory || entry.kind == platform::ObjectKind::link)
    return fail("invalid launch executable");
  return platform::resolve_path(executable);
}

} // namespace

std::expected<LaunchedProcess, LaunchFailure> shell_launch_verified(const std::filesystem::path& executable,
                                                                    const std::vector<std::string>& arguments,
                                                                    const std::filesystem::path& working_folder,
                                                                    const platform::OpenedObject* verified) {
  const std::filesystem::path folder = LAUNCH_TRY(check_install_path(working_folder));
  const std::filesystem::path program = LAUNCH_TRY(check_executable(executable));
  const LaunchPath program_path = LAUNCH_TRY(make_launch_path(program));
  LAUNCH_TRY(make_launch_path(folder));
  const std::string command = LAUNCH_TRY(join_windows_arguments(arguments));
  if (program_path.utf16_units + 1 + utf16_length(command) + 1 > windows_command_limit)
    return failure("launch command exceeds Windows limit");

  auto opened = platform::shell_open(program, arguments, folder);
  if (!opened) {
    const platform::ShellOpenFailure& why = opened.error();
    switch (why.kind) {
    case platform::ShellOpenFailure::Kind::cancelled:
      return std::unexpected(
          LaunchFailure{true, Error{"ShellExecuteExW returned ERROR_CANCELLED (1223) before launch"}});
    case platform::ShellOpenFailure::Kind::failed_with_handle:
      return failure(
          fmt::format("ShellExecuteExW failed with a process handle; launch outcome uncertain: {}", why.error.message));
    case platform::ShellOpenFailure::Kind::failed:
      break;
    }
    return failure(fmt::format("ShellExecuteExW failed: {}", why.error.message));
  }
  if (!opened->has_value())
    return failure("shell returned no process handle; launch outcome uncertain");
  platform::ProcessHandle handle = std::move(**opened);
  if (handle.id() == 0)
    return failure("launched process ID unavailable; launch outcome uncertain");
  auto identity = process_identity(handle);
  if (!identity)
    return failure(
        fmt::format("launched process identity unavailable; launch outcome uncertain: {}", identity.error().message));
  if (!same_install_path(identity->executable, program))
    return failure("launched executable mismatch; launch outcome uncertain");
  if (verified != nullptr) {
    const auto same_file = platform::runs_opened_file(handle, *verified);
    if (!same_file)
      return failure(fmt::format("launched process identity unavailable; launch outcome uncertain: {}",
                                 same_file.error().message));
    if (!*same_file)
      return failure("launched executable mismatch; launch outcome uncertain");
  }
  const auto owner = process_owner_sid(handle);
  if (!owner)
    return failure(
        fmt::format("launched process identity unavailable; launch outcome uncertain: {}", owner.error().message));
  if (*owner != current_process_owner_sid())
    return failure("launched process owner mismatch; launch outcome uncertain");
  return LaunchedProcess{std::move(*identity), std::move(handle)};
}

} // namespace tessaline::update
