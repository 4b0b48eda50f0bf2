#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_identity.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

struct ShellOpenFailure {
  enum class Kind {
    cancelled,          // the user declined the elevation prompt; nothing was started
    failed,             // nothing was started
    failed_with_handle, // the shell reported a failure yet handed back a process: something may run
  };
  Kind kind = Kind::failed;
  Error error; // the system's message
};

// Starts a program the way the desktop shell opens it, with its own process group and working folder; the program
// outlives the caller. Success without a handle means the shell started something it could not hand back.
//
// On Linux the program is started with posix_spawn, and the elevation prompt is the dialog stand-in: when the
// script named by TESSALINE_DIALOG_SCRIPT has a line "elevation ANSWER", the prompt is printed to standard error and
// any answer but "yes" declines it; without such a line no prompt is shown, as for a program that needs no
// elevation.
std::expected<std::optional<ProcessHandle>, ShellOpenFailure> shell_open(const std::filesystem::path& executable,
                                                                         const std::vector<std::string>& arguments,
                                                                         const std::filesystem::path& working_folder);

} // namespace tessaline::platform
