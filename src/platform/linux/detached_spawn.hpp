#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
                                const std::optional<std::filesystem::path>& working_folder = std::nullopt,
                                int exit_report_fd = -1);

// Nobody waits for a started program; this reaps it in the background so it never lingers as a zombie.
void reap_in_background(pid_t pid);

// Windows exit codes are 32 bits wide, a Linux exit status 8. A program the shell starts inherits one end of a
// private pipe (a Unix socket pair), its number in this variable; a program that ends with a wider code writes it
// there in decimal before it exits. The starter keeps the other end.
inline constexpr const char* exit_report_variable = "TESSALINE_EXIT_CODE_FD";

} // namespace tessaline::platform::linux_os

namespace tessaline::platform {

// The exit status the reaper collected (128 + N after death by signal N; -1 when it could collect none), for the
// starter's wait.
struct LaunchExitRecord {
  std::mutex mutex;
  std::condition_variable collected;
  std::optional<int> status;
};

} // namespace tessaline::platform

namespace tessaline::platform::linux_os {

// Reaps the program in the background like reap_in_background and keeps its exit status in `record`.
void reap_in_background(pid_t pid, std::shared_ptr<LaunchExitRecord> record);

// The code of a program that has exited: its own decimal report waiting at `report_fd` when it made one, else the
// exit status in `record`; nothing when the reaper has not collected it within `limit_ms`.
std::optional<std::uint32_t> read_exit_report(int report_fd, LaunchExitRecord& record, int limit_ms);

} // namespace tessaline::platform::linux_os
