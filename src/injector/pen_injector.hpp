#pragma once

#include <cstdint>
#include <memory>

#include <spdlog/logger.h>

#include "platform/desktop_virtual_screen.hpp"
#include "platform/pen_device.hpp"
#include "support/mutex.hpp"

namespace tessaline::injector {

// The one synthetic pen device of the process and the frames injected through it. The device is created on
// demand and remembers whether its pen touches, so that a lift or contact move never reaches a device whose pen
// is not down.
class PenInjector {
public:
  PenInjector(platform::PenDeviceFactory& devices, platform::VirtualScreen& screen,
              std::shared_ptr<spdlog::logger> log);

  // One frame at a desktop pixel; true when Windows took it. Pressure 0 to 1, tilt in degrees.
  bool inject_pen(std::int32_t x, std::int32_t y, float pressure, std::int32_t tilt_x, std::int32_t tilt_y,
                  std::uint32_t pointer_flags, std::uint32_t pen_flags, std::uint32_t button_change);
  void ensure_pen_device();
  void release_pen_device();

  // For tests: whether a device exists and whether its pen is down.
  bool has_device();
  bool in_contact();

private:
  struct DeviceState {
    std::unique_ptr<platform::PenDevice> device; // none: no device
    bool in_contact = false;
  };
  bool create_device(DeviceState& state);

  platform::PenDeviceFactory& devices_;
  platform::VirtualScreen& screen_;
  std::shared_ptr<spdlog::logger> log_;
  Mutex<DeviceState> state_;
};

} // namespace tessaline::injector
