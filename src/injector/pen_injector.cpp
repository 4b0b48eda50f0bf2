/*
 * Injects pen frames into Windows through one synthetic pointer device kept behind a mutex. A
 * frame is checked against the virtual screen, built relative to that screen's origin, and then
 * sent under the lock, where a missing device is created first. The contact flag follows the last
 * accepted frame and decides which lifts and contact moves may pass. Some failures drop the
 * device, so that the next frame starts on a fresh one with no contact.
 */
#include "injector/pen_injector.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "injector/injector_debug_forms.hpp"
#include "injector/pen_arithmetic.hpp"
#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {

using namespace tessaline::platform;

namespace {

constexpr const char* kPoisoned = "[inject] synthetic pen device lock poisoned";
constexpr const char* kPoisonedDuringRelease = "[inject] synthetic pen device lock poisoned during release";

bool fits_i32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// Keeps references to the factory and the screen, so both must outlive this object.
PenInjector::PenInjector(PenDeviceFactory& devices, VirtualScreen& screen, std::shared_ptr<spdlog::logger> log)
    : devices_(devices), screen_(screen), log_(std::move(log)) {}

bool PenInjector::create_device(DeviceState& state) {
  auto created = devices_.create();
  if (!created) {
    log_->error(fmt::format("[inject] CreateSyntheticPointerDevice failed: {} ({})", created.error().text,
                            win32_error_debug(created.error().code)));
    return false;
  }
  state.device = std::move(*created);
  // A new device has taken no frame yet, so its pen is not down, whatever the previous device last
  // did.
  state.in_contact = false;
  return true;
}

bool PenInjector::inject_pen(std::int32_t x, std::int32_t y, float pressure, std::int32_t tilt_x, std::int32_t tilt_y,
                             std::uint32_t pointer_flags, std::uint32_t pen_flags, std::uint32_t button_change) {
  const DesktopRect screen = screen_.read();
  // Subtracted in 64 bits so an extreme x cannot overflow; with a screen origin of -1920, x = -100
  // becomes 1820.
  const std::int64_t dx = std::int64_t{x} - screen.x;
  const std::int64_t dy = std::int64_t{y} - screen.y;
  // The debug texts are built only where a line logs them: this runs for every sample.
  const auto point = [&] { return screen_point_debug(x, y); };
  const auto desktop = [&] { return display_bounds_debug(screen.x, screen.y, screen.width, screen.height, 96); };
  if (!fits_i32(dx) || !fits_i32(dy) || dx < 0 || dy < 0 || dx >= screen.width || dy >= screen.height) {
    log_->warn(fmt::format("[inject] pen point {} outside virtual desktop {}", point(), desktop()));
    // Called before this method takes the lock, since release_pen_device locks the same state
    // itself.
    release_pen_device();
    return false;
  }

  PenFrame frame;
  frame.pointer_flags = pointer_flags;
  frame.x = static_cast<std::int32_t>(dx);
  frame.y = static_cast<std::int32_t>(dy);
  frame.button_change_type = button_change;
  frame.pen_flags = pen_flags;
  frame.pen_mask = PEN_MASK_PRESSURE | PEN_MASK_TILT_X | PEN_MASK_TILT_Y;
  frame.pressure = pressure_units(pressure);
  frame.rotation = 0;
  frame.tilt_x = std::clamp(tilt_x, -90, 90);
  frame.tilt_y = std::clamp(tilt_y, -90, 90);

  // Held until return, so creating the device, testing contact, injecting and updating the flag
  // are one step for other threads.
  auto state = state_.lock("synthetic pen device");
  if (!state) {
    log_->error(kPoisoned);
    return false;
  }
  if (!(*state)->device && !create_device(**state))
    return false;

  // A lift or a contact move for a pen that is not down would confuse Windows' pointer state: skip it.
  const bool up = (pointer_flags & POINTER_FLAG_UP) != 0;
  const bool contact_without_down =
      (pointer_flags & POINTER_FLAG_INCONTACT) != 0 && (pointer_flags & POINTER_FLAG_DOWN) == 0;
  // The frame is dropped without a log line, but a device created just above stays for the next
  // one.
  if (!(*state)->in_contact && (up || contact_without_down))
    return false;

  auto injected = (*state)->device->inject(frame);
  // Contact is recorded only once Windows took the frame: after a refused first pen down, the
  // moves that follow are skipped.
  if (injected) {
    (*state)->in_contact = (pointer_flags & POINTER_FLAG_INCONTACT) != 0;
    return true;
  }
  log_->warn(fmt::format("[inject] InjectSyntheticPointerInput failed: {}, point={}, desktop={}, flags={}, "
                         "pressure={}, tilt=({}, {})",
                         injected.error().text, point(), desktop(), pointer_flags_debug(pointer_flags), frame.pressure,
                         frame.tilt_x, frame.tilt_y));
  const auto code = injected.error().code;
  // Keeping the device after a refused lift or out-of-range frame could leave its pen down or in
  // range, so it is dropped. A refused move in range with another error code keeps the device and
  // the contact flag, and the stroke can go on with the next sample.
  if (up || (pointer_flags & POINTER_FLAG_INRANGE) == 0 || code == E_INVALIDARG || code == E_HANDLE) {
    (*state)->device.reset();
    (*state)->in_contact = false;
  }
  return false;
}

// A failure here is only logged; inject_pen tries to create the device again when it finds none.
void PenInjector::ensure_pen_device() {
  auto state = state_.lock("synthetic pen device");
  if (!state) {
    log_->error(kPoisoned);
    return;
  }
  if (!(*state)->device)
    create_device(**state);
}

// Does nothing to an absent device. Contact is cleared too, so contact moves are skipped until a
// new pen down is accepted.
void PenInjector::release_pen_device() {
  auto state = state_.lock("synthetic pen device");
  if (!state) {
    log_->error(kPoisonedDuringRelease);
    return;
  }
  (*state)->device.reset();
  (*state)->in_contact = false;
}

bool PenInjector::has_device() {
  auto state = state_.lock("synthetic pen device");
  return state && (*state)->device != nullptr;
}

bool PenInjector::in_contact() {
  auto state = state_.lock("synthetic pen device");
  return state && (*state)->in_contact;
}

} // namespace tessaline::injector
