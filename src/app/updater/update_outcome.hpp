#pragma once

#include <cstdint>
#include <string>

namespace tessaline::updater {

// How a job ended in good order; the values are the codes the worker sends to the progress dialog. Every other end
// is an error.
enum class UpdateOutcome : std::uint8_t {
  Complete = 0,               // installed, and the new receiver confirmed its start
  RolledBack = 1,             // the previous version is back and its restart was confirmed
  CancelledBeforeInstall = 2, // nothing was installed
  RecoveryRequired = 3,       // the installation may be mixed; the journal says "recovery_required"
  RebootRequired = 4,         // the installer asked for a Windows restart; the journal says "reboot_required"
};

// One line of progress for the dialog, and whether "Cancel update" can still stop the job.
struct ProgressUpdate {
  std::string text;
  bool cancellable = false;
  bool operator==(const ProgressUpdate&) const = default;
};

} // namespace tessaline::updater
