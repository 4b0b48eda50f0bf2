#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/update_job_context.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// An updater replacing the installation waits for every program of it to leave, the settings window included,
// each with its acknowledgement. The window leaves as the receiver's tray does: it looks for a closing job, says it
// is saved and goes.
struct UpdateTakeoverServices {
  // The job whose updater is closing this installation's programs now, or nothing.
  std::function<Result<std::optional<update::UpdateJobContext>>()> find_closing_job;
  // The window's "ui-<pid>.json" in the job's folder.
  std::function<Result<void>(const update::UpdateJobContext& context)> acknowledge;
  std::function<void(std::string_view message)> warn;
};

// True when the window must close for an updater; its acknowledgement is written by then, or the failure logged.
bool updater_takes_over(const UpdateTakeoverServices& services);

// This installation's folder, the built-in trust and this process's own acknowledgement.
UpdateTakeoverServices default_update_takeover_services();

} // namespace tessaline::settings_app
