#pragma once

#include <filesystem>

#include "platform/file_replace.hpp"
#include "platform/opened_object.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// Checks that an opened folder belongs to the current user and that nobody else has any access to it. On Linux:
// the owner is this process's user ("update directory is owned by a different account"), the mode is exactly 0700
// (group or other bits: "unexpected staging trustees"; an owner without all three: "staging ACE lacks exact full
// access"; set-id or sticky bits: "unknown or inherited staging ACE"), and no POSIX access list widens that (an
// extended access list: "unexpected staging trustees"; a default list handed to new entries: "unknown or inherited
// staging ACE"). A failing system call gives its system error.
Result<void> check_private_directory(const OpenedObject& directory);

// Leaves an existing folder of the current user's open to that user alone (on Linux: the group and other bits cleared,
// nothing else changed). A folder that does not exist is no error; one owned by another account is refused with "folder
// is owned by a different account".
Result<void> restrict_directory_to_owner(const std::filesystem::path& folder);

// Leaves an existing folder of the current user's open to that user alone, through the open folder: another owner is
// refused with "cannot protect another account's directory" and nothing is changed. On Linux: mode exactly 0700 and
// neither an extended access list nor a default list handed to new entries.
Result<void> protect_private_directory(const OpenedObject& directory);

// Creates one folder (its parent must exist) open to the current user alone from the start, as
// protect_private_directory leaves one; a link at the name is never followed. A name that is taken gives the system
// error of kind `already_exists`.
FileResult<void> create_private_directory(const std::filesystem::path& folder);

// Whether the file at `path` (not followed when it is a link) belongs to the current user.
Result<bool> owned_by_current_user(const std::filesystem::path& path);

} // namespace tessaline::platform
