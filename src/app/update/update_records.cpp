/*
 * Gives the text of update enum values, the phases by using the enum value as an array index.
 */
#include "app/update/update_records.hpp"

#include <array>

namespace tessaline::update {

std::string_view package_kind_name(PackageKind kind) {
  return kind == PackageKind::installer ? "installer" : "portable";
}

// The order must stay that of JobPhase, and the words those that read_job_phase accepts, or a
// written journal would not read back as the same phase.
std::string_view job_phase_name(JobPhase phase) {
  static constexpr std::array<std::string_view, 11> names = {
      "prepared", "closing",   "applying",    "restarting",        "rolling_back",   "restarting_source",
      "complete", "cancelled", "rolled_back", "recovery_required", "reboot_required"};
  return names[static_cast<std::size_t>(phase)];
}

std::string_view job_phase_debug_name(JobPhase phase) {
  static constexpr std::array<std::string_view, 11> names = {
      "Prepared", "Closing",   "Applying",   "Restarting",       "RollingBack",   "RestartingSource",
      "Complete", "Cancelled", "RolledBack", "RecoveryRequired", "RebootRequired"};
  return names[static_cast<std::size_t>(phase)];
}

} // namespace tessaline::update
