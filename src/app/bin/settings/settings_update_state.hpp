#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "app/update/update_staging.hpp"

namespace tessaline::settings_app {

// The settings window's own update flow, beside the receiver's daily check: what it knows and what it is doing.
struct UpdateIdle {};     // nothing known yet, or the user declined the updater's elevation
struct UpdateChecking {}; // a check runs
struct UpdateUpToDate {};
struct UpdateAvailable {
  std::string version;
};
struct UpdateDownloading {
  std::string version;
  std::shared_ptr<std::atomic<bool>> cancel; // shared with the download
};
struct UpdateReadyToInstall {
  std::shared_ptr<update::StagedUpdate> staged;
};
struct UpdateInstalling {};
struct UpdateFailed {
  std::string message;
};

using SettingsUpdateState = std::variant<UpdateIdle, UpdateChecking, UpdateUpToDate, UpdateAvailable, UpdateDownloading,
                                         UpdateReadyToInstall, UpdateInstalling, UpdateFailed>;

} // namespace tessaline::settings_app
