#include "app/core/draw_clutch_setup.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::core {

injector::CommandList configure_draw_clutch(DrawClutch& clutch, std::string_view key_name, bool enabled,
                                            injector::FingerGesture& finger) {
  auto configured = clutch.configure(key_name, enabled);
  if (configured)
    return {};
  spdlog::warn("[finger] draw-clutch configuration failed: {}", configured.error().message);
  // Whatever the clutch reported before may no longer hold, so a drawing finger lets go now.
  injector::CommandList commands = injector::reset_gesture(finger);
  if (key_name != default_draw_clutch_key) {
    if (auto fallback = clutch.configure(default_draw_clutch_key, enabled); !fallback)
      spdlog::warn("[finger] default draw-clutch key also failed: {}", fallback.error().message);
  }
  return commands;
}

} // namespace tessaline::core
