/*
 * Turns the platform layer's process queries into the identity record and owner text that the
 * update code compares.
 */
#include "app/update/process_checks.hpp"

namespace tessaline::update {

Result<ProcessIdentity> process_identity(const platform::ProcessHandle& process) {
  platform::ProcessInfo info = TRY(platform::read_process_info(process));
  return ProcessIdentity{info.pid, info.created, std::move(info.executable)};
}

Result<ProcessIdentity> process_identity_by_pid(std::uint32_t pid) {
  const platform::ProcessHandle process = TRY(platform::open_process(pid));
  // The handle closes on return, so the result describes a past moment: the ID may later belong to
  // another process.
  return process_identity(process);
}

Result<std::string> process_owner_sid(const platform::ProcessHandle& process) {
  return platform::process_owner(process);
}

std::string current_process_owner_sid() { return platform::current_process_owner(); }

} // namespace tessaline::update
