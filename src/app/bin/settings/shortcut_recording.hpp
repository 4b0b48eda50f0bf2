#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bin/settings/ui_event.hpp"
#include "app/shell/foreground_app.hpp"
#include "platform/desktop.hpp"
#include "platform/keyboard_hook.hpp"
#include "platform/top_level_window.hpp"

namespace tessaline::settings_app {

// Recording one key chord for the Pencil shortcut editor. A low-level keyboard hook on the UI thread catches the
// keys, so the chord reaches neither the page nor any other program, and the first known non-modifier key pressed
// while the window is in front becomes the chord, sent to the loop as ShortcutRecorded. The window carries
// shell::recording_shortcut_property for as long as the recording lasts, so the receiver's keyboard clutch stands
// aside. At most one recording exists per thread; only the UI thread uses these.

// Ends any earlier recording silently, then hooks the keyboard of `desktop` and marks the window. False when the
// window is not in front or the hook cannot be set; nothing is left behind then.
bool start_shortcut_recording(platform::TopLevelWindow& window, std::string_view id, UiEventSender sender,
                              std::shared_ptr<platform::Desktop> desktop = platform::process_desktop());

// Ends the recording: unhooked and unmarked. The request id when it still waited for a chord, else nothing.
std::optional<std::string> stop_shortcut_recording();

// Whether a recording (waiting for its chord or for the chord's keys to come up) exists on this thread.
bool shortcut_recording_active();

} // namespace tessaline::settings_app
