/*
 * Keeps a Pencil shortcut set in step with its source and turns squeeze and double-tap events into
 * actions. A tracker is loaded once and refreshed by the reload check, and gesture lookups read
 * whatever set it holds. The matcher's state belongs to that set, so reload and lookup both reset
 * it when it no longer fits.
 */
#include "app/core/shortcut_tracker.hpp"

#include "app/core/pen_settings_from_config.hpp"

namespace tessaline::core {

records::Shortcuts default_shortcuts(const config::Config& config, ShortcutSource& source) {
  const auto squeeze = pencil_action_or(config.squeeze_action, config::PencilAction::RightClick);
  const auto double_tap = pencil_action_or(config.double_tap_action, config::PencilAction::ToggleEraser);
  return source.default_shortcuts(config::config_name(squeeze), config::config_name(double_tap));
}

ShortcutTracker load_shortcut_state(const config::Config& config, ShortcutSource& source) {
  ShortcutTracker tracker;
  auto loaded = source.load(config.squeeze_action, config.double_tap_action);
  tracker.shortcuts = loaded ? std::move(*loaded) : default_shortcuts(config, source);
  return tracker;
}

bool reload_shortcuts_if_changed(ShortcutTracker& tracker, const config::Config& config, ShortcutSource& source,
                                 GestureMatcher& matcher) {
  const auto stamp = source.stamp();
  // An empty stamp never counts as unchanged, even against an empty one in the tracker.
  if (stamp && stamp == tracker.stamp)
    return false;
  // Stored before the load, so a file with a readable time that fails to load is not tried again
  // until that time changes.
  tracker.stamp = stamp;
  // Every successful load leaves its set in the tracker (kept or replacing), so the same set changes nothing.
  if (source.same_as_last_load(config.squeeze_action, config.double_tap_action))
    return false;
  auto loaded = source.load(config.squeeze_action, config.double_tap_action);
  // An equal set ends here, so rewriting the file with the same content keeps the matcher's state.
  if (!loaded || *loaded == tracker.shortcuts)
    return false;
  tracker.shortcuts = std::move(*loaded);
  matcher.reset();
  return true;
}

std::optional<GestureAction> resolve_pencil_gesture(const ShortcutTracker& tracker, protocol::EventType kind,
                                                    ForegroundDetector& foreground, GestureMatcher& matcher) {
  if (kind != protocol::EventType::PencilButton && kind != protocol::EventType::PencilDoubleTap)
    return std::nullopt;
  // Disabled stands for a gesture that does nothing, unlike the empty result for other event
  // kinds.
  const GestureAction nothing{config::PencilAction::Disabled};
  const auto app = foreground.foreground_app();
  if (!app) {
    matcher.reset();
    return nothing;
  }
  const auto gesture =
      kind == protocol::EventType::PencilDoubleTap ? PencilGesture::double_tap : PencilGesture::squeeze;
  auto action = matcher.resolve(gesture, tracker.shortcuts, *app);
  // The lookup may already have moved the matcher on, so its state is dropped along with the
  // action.
  if (foreground.foreground_window() != app->window) {
    matcher.reset();
    return nothing;
  }
  return action;
}

} // namespace tessaline::core
