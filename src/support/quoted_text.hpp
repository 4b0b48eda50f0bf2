#pragma once

#include <string>
#include <string_view>

namespace tessaline {

// A text between double quotes with backslash escapes, as debug renderings and error messages show it:
// \" \\ \n \r \t and \0 by name, any other control byte or DEL as \u{1b}, every other byte as it is.
std::string quoted_debug(std::string_view text);

} // namespace tessaline
