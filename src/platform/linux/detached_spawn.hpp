#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::platform::linux_os {

// Starts `program` with `arguments` in a process group of its own, with default signal handling and nothing
// blocked, so the started program neither takes a Ctrl+C meant for its starter's terminal nor inherits the
// starter's signal setup. Returns the posix_spawn error code (0 on success) and the child's pid.
struct SpawnOutcome {
  int code = 0;
  pid_t pid = -1;
};
SpawnOutcome spawn_in_own_group(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                const std::optional<std::filesystem::path>& working_folder = std::nullopt);

// Nobody waits for a started program; this reaps it in the background so it never lingers as a zombie.
void reap_in_background(pid_t pid);

} // namespace tessaline::platform::linux_os
