#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/config/config.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/core/input_dispatch.hpp"
#include "app/records/pencil_shortcuts.hpp"
#include "support/result.hpp"

namespace tessaline::core {

// The user's Pencil shortcut set as the desktop shell keeps it in pencil-shortcuts.json. The receiver only reads
// the file; the settings window writes it. The start-up hands one to the coordinator.
class ShortcutSource {
public:
  virtual ~ShortcutSource() = default;
  // The file's last-write time; nothing when it cannot be read (no file, or no data folder).
  virtual std::optional<std::uint64_t> stamp() = 0;
  // The file's set, checked and brought up to date in memory; a missing file gives the default set. The file is
  // never written.
  virtual Result<records::Shortcuts> load(std::string_view squeeze_action, std::string_view double_tap_action) = 0;
  // True when `load` with these actions would give the very set its last call gave, known without building it (as
  // for a missing file that no change notice has named since); false when that is not known.
  virtual bool same_as_last_load(std::string_view /*squeeze_action*/, std::string_view /*double_tap_action*/) {
    return false;
  }
  // A new set: the two actions as the global bindings (the eraser toggle as the chord KeyE) and the built-in
  // catalog's default scenarios.
  virtual records::Shortcuts default_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action) = 0;
};

enum class PencilGesture { squeeze, double_tap };

// Which binding a gesture takes in the application in front. It keeps the match state of the set in use (what the
// last gesture matched, which chord of an alternate binding comes next), so the coordinator resets it whenever
// that set is replaced or the foreground cannot be trusted.
class GestureMatcher {
public:
  virtual ~GestureMatcher() = default;
  virtual GestureAction resolve(PencilGesture gesture, const records::Shortcuts& shortcuts,
                                const ForegroundApp& app) = 0;
  virtual void reset() = 0;
};

struct ShortcutTracker {
  records::Shortcuts shortcuts;
  std::optional<std::uint64_t> stamp; // the file time seen last; nothing before the first look
};

// The default set for the configured actions; an unknown action name is warned about and falls back to
// RightClick (squeeze) or ToggleEraser (double tap).
records::Shortcuts default_shortcuts(const config::Config& config, ShortcutSource& source);

// The file's set, else the default set without a message; no file time seen yet, so the first check reads again.
ShortcutTracker load_shortcut_state(const config::Config& config, ShortcutSource& source);

// Reads the file again when its time stamp is not the one seen last (or cannot be read), unless the source knows
// the read would give its last set, which the tracker then holds already. A failed read keeps the set in use; a
// different set replaces it and resets the matcher. True when the set was replaced.
bool reload_shortcuts_if_changed(ShortcutTracker& tracker, const config::Config& config, ShortcutSource& source,
                                 GestureMatcher& matcher);

// For a squeeze or double tap: the binding for the application in front. When there is none, or another window
// came to the front while the binding was looked up, the gesture does nothing and the matcher starts over. None
// for other event kinds.
std::optional<GestureAction> resolve_pencil_gesture(const ShortcutTracker& tracker, protocol::EventType kind,
                                                    ForegroundDetector& foreground, GestureMatcher& matcher);

} // namespace tessaline::core
