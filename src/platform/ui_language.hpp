#pragma once

#include <cstdint>

namespace tessaline::platform {

// The user's default user-interface language as a Windows language id (primary language in the low 10 bits,
// sublanguage above): 0x0409 English (United States), 0x0804 Chinese (PRC), 0x0404 Chinese (Taiwan), …
std::uint16_t user_default_ui_language();

} // namespace tessaline::platform
