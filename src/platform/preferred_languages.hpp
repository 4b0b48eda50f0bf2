#pragma once

#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// The user's language preferences as the system keeps them, as language tags ("en-US"), most preferred first.
// Two sources, which need not agree: the runtime's list of the user's languages, and the list of interface
// languages the user prefers. Each fails on its own; an empty list is no failure.
Result<std::vector<std::string>> runtime_user_languages();
Result<std::vector<std::string>> preferred_interface_languages();

} // namespace tessaline::platform
