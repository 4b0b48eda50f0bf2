#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// One process of a snapshot of all processes: its ID and the file name of the program it runs.
struct ProcessSnapshotEntry {
  std::uint32_t pid = 0;
  std::string name;
};

// Every process running now, in the system's order. On Linux a walk of /proc: the name is the file name of
// /proc/PID/exe or, when that link cannot be read (a process of another account), the file name of its first
// command-line argument, so such a process is still listed; processes without either (kernel threads, processes that
// ended during the walk) are left out. A walk that cannot start gives the system error; one that breaks off gives
// "process enumeration failed: " and the system error.
Result<std::vector<ProcessSnapshotEntry>> snapshot_processes();

} // namespace tessaline::platform
