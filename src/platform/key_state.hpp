#pragma once

#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"

namespace tessaline::platform {

// GetAsyncKeyState: whether a virtual key is held down at this moment.
class KeyState {
public:
  virtual ~KeyState() = default;
  virtual bool is_held(std::uint16_t vk) = 0;
};

std::unique_ptr<KeyState> make_key_state(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
