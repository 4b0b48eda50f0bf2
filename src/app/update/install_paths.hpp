#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace tessaline::update {

// The rules an installation folder (and every folder the update client works in) must pass, in this order:
// "installation path must be absolute"; the path itself, not followed, must be a folder ("installation root is not
// a regular directory"); "network/device installation paths are not supported"; the path and each ancestor, not
// followed, must not be a link that redirects it ("reparse path is not allowed"); then the same for the resolved
// path and its ancestors. Errors of a look-up pass through. Gives the resolved path.
//
// On Linux a symbolic link stands for a reparse point; the links of the machine's own layout (those directly in "/",
// such as a merged /usr or a moved /home, and a home folder that is itself a link) do not block.
Result<std::filesystem::path> check_install_path(const std::filesystem::path& path);

// The folder of the running program, checked as above ("missing executable directory" when it has none).
Result<std::filesystem::path> executable_directory();

// The same folder as the system names it, not checked: only for a look that decides whether the checked folder is
// needed at all.
Result<std::filesystem::path> unchecked_executable_directory();

// True when both paths resolve and the resolved forms name the same place; false when either cannot be resolved.
bool same_install_path(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tessaline::update
