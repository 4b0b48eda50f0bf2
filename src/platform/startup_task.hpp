#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// GetCurrentPackageFullName asked only for the length: 0 or 122 (buffer too small) for a program with a package
// identity, 15700 for one without, any other system error code otherwise. On Linux always 15700.
std::uint32_t current_package_status();
inline constexpr std::uint32_t package_status_ok = 0;
inline constexpr std::uint32_t package_status_buffer_too_small = 122;
inline constexpr std::uint32_t package_status_no_package = 15700;

// The system's text for a system error code.
std::string system_error_text(std::uint32_t code);

// StartupTaskState, with Windows' numbers; a value outside them is kept as it came.
enum class StartupTaskState : std::int32_t {
  disabled = 0,
  disabled_by_user = 1,
  enabled = 2,
  disabled_by_policy = 3,
  enabled_by_policy = 4,
};

// A package's startup task (Windows.ApplicationModel.StartupTask), open inside the Windows Runtime of the thread
// that opened it; the runtime is left again when the object goes.
class StartupTask {
public:
  virtual ~StartupTask() = default;
  virtual Result<StartupTaskState> state() = 0;
  // RequestEnableAsync, waited for: the state Windows answers.
  virtual Result<StartupTaskState> request_enable() = 0;
  virtual Result<void> disable() = 0;
};

// Initialises the Windows Runtime for this thread and opens the task with that identifier (GetAsync, waited for).
// On Linux no program runs with a package identity, so there is never a task to open.
Result<std::unique_ptr<StartupTask>> open_startup_task(std::string_view task_id);

} // namespace tessaline::platform
