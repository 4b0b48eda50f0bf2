#pragma once

#include <cstdint>
#include <string>

#include "app/update/update_records.hpp"
#include "platform/process_identity.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// The identity (ID, start time, resolved executable) of the process behind an open handle. Failures carry the
// system's message.
Result<ProcessIdentity> process_identity(const platform::ProcessHandle& process);
// The same for a process ID: the process is opened, read and closed again.
Result<ProcessIdentity> process_identity_by_pid(std::uint32_t pid);

// The account a process runs as, comparable with current_process_owner_sid().
Result<std::string> process_owner_sid(const platform::ProcessHandle& process);
std::string current_process_owner_sid();

} // namespace tessaline::update
