#pragma once

#include <string_view>

#include "injector/finger_gesture.hpp"
#include "injector/injector_command.hpp"
#include "support/result.hpp"

namespace tessaline::core {

// The keyboard clutch as far as its configuration goes: the key that engages drawing and whether it is on.
class DrawClutch {
public:
  virtual ~DrawClutch() = default;
  virtual Result<void> configure(std::string_view key_name, bool enabled) = 0;
};

// The key the clutch falls back to when the configured one cannot be used.
inline constexpr std::string_view default_draw_clutch_key = "LeftShift";

// Configures the clutch with the configured key. When that fails the finger's gesture is reset (the commands it
// needs are returned, to run in order) and, unless the key was already "LeftShift", the clutch is configured with
// "LeftShift" instead. Failures are logged; the configuration file is not changed.
injector::CommandList configure_draw_clutch(DrawClutch& clutch, std::string_view key_name, bool enabled,
                                            injector::FingerGesture& finger);

} // namespace tessaline::core
