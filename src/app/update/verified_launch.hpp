#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/update_records.hpp"
#include "platform/opened_object.hpp"
#include "platform/process_identity.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// A failed launch. A message that ends in "launch outcome uncertain" means a process may have started although the
// launch failed: the caller must not assume that nothing runs.
struct LaunchFailure {
  // The user declined the elevation prompt; nothing was started.
  bool cancelled = false;
  Error error;

  // "ShellLaunchCancelled" for a declined prompt, else the message.
  std::string_view short_name() const { return cancelled ? std::string_view("ShellLaunchCancelled") : error.message; }
};

struct LaunchedProcess {
  ProcessIdentity identity;
  platform::ProcessHandle handle;
};

// Starts the program through the shell in the working folder and proves that what came up is that program,
// running as this user. Both paths pass the installation-path rules first; the executable must be absolute
// ("launch executable must be absolute"), in a folder ("missing launch directory") and a file, not a link ("invalid
// launch executable"); arguments and paths must fit the Windows command-line limits.
//
// With `verified`, the caller's open, verified copy of the program, what came up must run that very file ("launched
// executable mismatch; launch outcome uncertain" otherwise): on Linux an open file does not keep another process of
// the same account from renaming a new file over the name between the check and the start.
std::expected<LaunchedProcess, LaunchFailure> shell_launch_verified(const std::filesystem::path& executable,
                                                                    const std::vector<std::string>& arguments,
                                                                    const std::filesystem::path& working_folder,
                                                                    const platform::OpenedObject* verified = nullptr);

} // namespace tessaline::update
