/*
 * Turns errno values into the program's error types, so a failed system call can be returned in
 * one expression. The file variant adds a kind for callers to branch on.
 */
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/file_replace.hpp"
#include "support/result.hpp"

namespace tessaline::platform::linux_os {

// The system's text for an errno value, in the form every platform error of ours uses.
inline std::string system_message(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

inline std::unexpected<Error> system_failure(int code) { return fail(system_message(code)); }

inline FileFailureKind failure_kind(int code) {
  switch (code) {
  case ENOENT:
    return FileFailureKind::not_found;
  case EEXIST:
    return FileFailureKind::already_exists;
  case EINTR:
    return FileFailureKind::interrupted;
  // Both refusals share one kind; the message text still tells them apart.
  case EACCES:
  case EPERM:
    return FileFailureKind::access_denied;
  default:
    return FileFailureKind::other;
  }
}

inline std::unexpected<FileFailure> file_failure(int code) {
  return std::unexpected(FileFailure{system_message(code), failure_kind(code)});
}

} // namespace tessaline::platform::linux_os
