#pragma once

#include <filesystem>

#include "platform/opened_object.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// An open private update folder (the updates root, a job folder or a download cache).
using StagingDirectory = platform::OpenedObject;

// Checks the path as an installation path (install_paths.hpp) and opens the resolved folder without following a
// link: "staging directory is not a regular directory" when what was opened is not a folder. `write_access_list`
// asks for the right to change the folder's access list too (on Linux its owner always has it); the update client's
// own callers pass false.
Result<StagingDirectory> open_staging_directory(const std::filesystem::path& path, bool write_access_list);

// The folder must belong to the current user with nobody else given any access (platform/private_directory.hpp
// lists the messages).
Result<void> check_staging_security(const StagingDirectory& directory);

// Both of the above; nothing stays open when the check fails.
Result<StagingDirectory> open_verified_staging_directory(const std::filesystem::path& path);

} // namespace tessaline::update
