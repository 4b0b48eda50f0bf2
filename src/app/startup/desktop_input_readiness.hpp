#pragma once

#include <functional>
#include <memory>

#include "app/core/desktop_shell_services.hpp"
#include "support/clock.hpp"

namespace tessaline::startup {

// The shell's input readiness check on `clock`; `is_input_desktop` answers whether this desktop has the input.
std::unique_ptr<core::InputReadiness> desktop_input_readiness(const Clock& clock,
                                                              std::function<bool()> is_input_desktop);

} // namespace tessaline::startup
