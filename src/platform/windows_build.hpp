#pragma once

#include <string>

#include "support/result.hpp"

namespace tessaline::platform {

// The text of the Windows build number as the system stores it ("CurrentBuildNumber"). On Linux a fixed build of
// Windows 10 22H2, "19045".
Result<std::string> windows_build_text();

} // namespace tessaline::platform
