#pragma once

#include <optional>
#include <string>

namespace tessaline::platform {

// The value of the COMPUTERNAME environment variable exactly as set (it may be blank), or none when it is not set.
std::optional<std::string> computer_name_variable();

} // namespace tessaline::platform
