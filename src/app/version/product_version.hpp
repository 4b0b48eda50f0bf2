#pragma once

#include <string_view>

namespace tessaline::version {

// The version of this build of the product, in update-version syntax ("0.3.0"): the project version of the build,
// the same for the receiver, the settings window and the updater. Defined in one object of its own, so a program
// can be linked with another one from the very same libraries (the update tests' second receiver).
std::string_view product_version();

// The first line every receiver run logs: the product word, "Windows" and the version.
std::string_view version_line();

} // namespace tessaline::version
