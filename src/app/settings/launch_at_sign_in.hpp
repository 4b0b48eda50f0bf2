#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/startup_task.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

inline constexpr std::string_view startup_task_id = "TessalineStartup";
inline constexpr std::string_view run_value_name = "Tessaline";
inline constexpr std::string_view receiver_program_name = "tessaline-app.exe";

// What the switch asks of the system; tests put fakes in place of the package query and the startup task.
struct SignInSystem {
  std::function<std::uint32_t()> package_status = platform::current_package_status;
  std::function<Result<std::filesystem::path>()> current_executable;
  std::function<Result<std::unique_ptr<platform::StartupTask>>()> open_startup_task;
};
// The running system's facilities.
SignInSystem running_sign_in_system();

// "tessaline-app.exe" beside the running program.
Result<std::filesystem::path> receiver_executable_path(const SignInSystem& system);

// Whether the receiver starts when the user signs in: the package's startup task when the program has a package
// identity, else the user's Run value naming exactly the quoted receiver path. Asked afresh on every call.
Result<bool> launch_at_sign_in_enabled(const SignInSystem& system = running_sign_in_system());
Result<void> set_launch_at_sign_in(bool on, const SignInSystem& system = running_sign_in_system());

} // namespace tessaline::settings
