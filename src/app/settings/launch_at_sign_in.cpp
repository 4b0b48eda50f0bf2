#include "app/settings/launch_at_sign_in.hpp"

#include <string>
#include <system_error>

#include "platform/program_launch.hpp"
#include "platform/registry.hpp"

namespace tessaline::settings {
namespace {

using platform::StartupTaskState;

std::unexpected<Error> registry_failure(const platform::RegistryError& error) { return fail(error.message); }

// Packaged or not, asked at every use: a program moved into or out of a package keeps no stale answer.
Result<bool> is_packaged(const SignInSystem& system) {
  const auto status = system.package_status();
  if (status == platform::package_status_ok || status == platform::package_status_buffer_too_small)
    return true;
  if (status == platform::package_status_no_package)
    return false;
  return fail(platform::system_error_text(status));
}

bool is_on(StartupTaskState state) {
  return state == StartupTaskState::enabled || state == StartupTaskState::enabled_by_policy;
}

Result<std::string> quoted_receiver_path(const SignInSystem& system) {
  const auto path = TRY(receiver_executable_path(system));
  return "\"" + path.string() + "\"";
}

} // namespace

SignInSystem running_sign_in_system() {
  return SignInSystem{
      .package_status = platform::current_package_status,
      .current_executable = platform::current_executable,
      .open_startup_task = [] { return platform::open_startup_task(startup_task_id); },
  };
}

Result<std::filesystem::path> receiver_executable_path(const SignInSystem& system) {
  const auto program = TRY(system.current_executable());
  if (!program.has_parent_path() || program.parent_path() == program)
    return fail("Tessaline executable has no parent directory");
  auto receiver = program.parent_path() / receiver_program_name;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::status(receiver, error)))
    return receiver;
  // The receiver asking for itself needs no look at its own file.
  if (program.filename() == receiver_program_name)
    return receiver;
  return fail("tessaline-app.exe was not found beside Settings");
}

Result<bool> launch_at_sign_in_enabled(const SignInSystem& system) {
  if (TRY(is_packaged(system))) {
    auto task = TRY(system.open_startup_task());
    return is_on(TRY(task->state()));
  }
  const auto expected = TRY(quoted_receiver_path(system));
  auto stored = platform::read_registry_text(platform::RegistryRoot::current_user, platform::run_key, run_value_name);
  if (!stored) {
    if (stored.error().code == platform::registry_not_found)
      return false;
    return registry_failure(stored.error());
  }
  return *stored == expected;
}

Result<void> set_launch_at_sign_in(bool on, const SignInSystem& system) {
  if (TRY(is_packaged(system))) {
    auto task = TRY(system.open_startup_task());
    if (!on)
      return task->disable();
    if (is_on(TRY(task->state())))
      return {};
    switch (TRY(task->request_enable())) {
    case StartupTaskState::enabled:
    case StartupTaskState::enabled_by_policy:
      return {};
    case StartupTaskState::disabled_by_user:
      return fail("startup was disabled by the user in Windows Settings");
    case StartupTaskState::disabled_by_policy:
      return fail("startup is disabled by Windows policy");
    case StartupTaskState::disabled:
      break;
    }
    return fail("Windows did not enable startup");
  }
  if (!on) {
    auto removed =
        platform::delete_registry_value(platform::RegistryRoot::current_user, platform::run_key, run_value_name);
    if (!removed && removed.error().code != platform::registry_not_found)
      return registry_failure(removed.error());
    return {};
  }
  // Written again even when it already holds this text, so a value pointing elsewhere is always corrected.
  const auto command = TRY(quoted_receiver_path(system));
  auto written =
      platform::write_registry_text(platform::RegistryRoot::current_user, platform::run_key, run_value_name, command);
  if (!written)
    return registry_failure(written.error());
  return {};
}

} // namespace tessaline::settings
