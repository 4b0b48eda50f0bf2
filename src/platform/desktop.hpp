#pragma once

#include <memory>

namespace tessaline::platform {

// The interactive desktop that input is injected into. Every desktop facility (pen device, mouse and key
// injection, cursor, key state, virtual screen, user-interface privilege, DPI awareness) is made from one
// desktop, so that what one of them changes the others see.
class Desktop;

// The desktop of this process's session (one per process).
std::shared_ptr<Desktop> process_desktop();

} // namespace tessaline::platform
