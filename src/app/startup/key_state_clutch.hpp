#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/core/desktop_shell_services.hpp"
#include "platform/key_state.hpp"

namespace tessaline::startup {

// The virtual key of a clutch key name ("LeftAlt", "RightAlt", "LeftShift", "RightShift", "LeftControl",
// "RightControl").
std::optional<std::uint16_t> clutch_key_vk(std::string_view key_name);

// A clutch fed by the platform's key state: each poll compares the key with its last state and reports presses
// and releases on the channel.
std::unique_ptr<core::KeyboardClutch> key_state_clutch(std::unique_ptr<platform::KeyState> keys);

} // namespace tessaline::startup
