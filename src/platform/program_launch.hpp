#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// The file of the program this process runs.
Result<std::filesystem::path> current_executable();

// Starts `program` with `arguments` and lets it run on its own: the caller never waits for it, and its exit is
// collected in the background. Fails when the program cannot be started (such as a missing file).
Result<void> launch_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace tessaline::platform
