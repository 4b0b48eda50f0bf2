#include "platform/windows_build.hpp"

namespace tessaline::platform {

Result<std::string> windows_build_text() { return std::string("19045"); }

} // namespace tessaline::platform
