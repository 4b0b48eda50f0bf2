#pragma once

#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"
#include "platform/desktop_types.hpp"

namespace tessaline::platform {

// One pen frame (a POINTER_TYPE_INFO of type PT_PEN) as the injector fills it; every other field of the
// Windows record is zero.
struct PenFrame {
  std::uint32_t pointer_flags = 0;
  // ptPixelLocation and ptPixelLocationRaw: the pixel relative to the virtual screen's top-left corner.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t button_change_type = 0;
  std::uint32_t pen_flags = 0;
  std::uint32_t pen_mask = 0;
  std::uint32_t pressure = 0; // 0 to 1024
  std::uint32_t rotation = 0;
  std::int32_t tilt_x = 0; // degrees, -90 to 90
  std::int32_t tilt_y = 0;
  bool operator==(const PenFrame&) const = default;
};

// One synthetic pen pointer device; destroying it removes the device (and lifts a touching pen).
class PenDevice {
public:
  virtual ~PenDevice() = default;
  // Injects one frame. The error's code is the HRESULT of the failed call.
  virtual DesktopResult<void> inject(const PenFrame& frame) = 0;
};

// Creates synthetic pen devices (one contact each, default feedback).
class PenDeviceFactory {
public:
  virtual ~PenDeviceFactory() = default;
  // The error's code is the last Win32 error of the failed creation.
  virtual DesktopResult<std::unique_ptr<PenDevice>> create() = 0;
};

std::unique_ptr<PenDeviceFactory> make_pen_device_factory(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
