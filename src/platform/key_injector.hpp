#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/desktop.hpp"
#include "platform/mouse_injector.hpp"

namespace tessaline::platform {

// One KEYBDINPUT record of SendInput.
struct KeyInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uint64_t extra_info = 0;
  bool operator==(const KeyInput&) const = default;
};

// SendInput for keyboard records, all in one call.
class KeyInjector {
public:
  virtual ~KeyInjector() = default;
  virtual InsertResult send(std::span<const KeyInput> inputs) = 0;
};

std::unique_ptr<KeyInjector> make_key_injector(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
