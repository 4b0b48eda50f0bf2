#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/desktop.hpp"

namespace tessaline::platform {

// One MOUSEINPUT record of SendInput.
struct MouseInput {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t mouse_data = 0; // wheel delta for MOUSEEVENTF_WHEEL (a DWORD carrying a signed value)
  std::uint32_t flags = 0;
  std::uint32_t time = 0;
  std::uint64_t extra_info = 0;
  bool operator==(const MouseInput&) const = default;
};

// What SendInput answered: how many records it inserted, and the thread's last error right after.
struct InsertResult {
  std::uint32_t inserted = 0;
  std::uint32_t last_error = 0;
  bool operator==(const InsertResult&) const = default;
};

// SendInput for mouse records, all in one call.
class MouseInjector {
public:
  virtual ~MouseInjector() = default;
  virtual InsertResult send(std::span<const MouseInput> inputs) = 0;
};

std::unique_ptr<MouseInjector> make_mouse_injector(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
