#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/core/input_dispatch.hpp"
#include "app/records/pencil_shortcuts.hpp"
#include "support/result.hpp"

namespace tessaline::core {

// Where the Pencil shortcuts come from: the file, its time stamp, and the built-in scenarios used when the file
// cannot be used. The start-up hands one to the coordinator.
class ShortcutSource {
public:
  virtual ~ShortcutSource() = default;
  // pencil-shortcuts.json's last-write time; none when the data folder is unknown.
  struct Stamp {
    bool known = false;
    std::uint32_t high = 0; // the modification time as two 32-bit halves
    std::uint32_t low = 0;
    bool operator==(const Stamp&) const = default;
  };
  virtual std::optional<Stamp> stamp() = 0;
  virtual Result<records::Shortcuts> read() = 0;
  virtual std::vector<records::Scenario> default_scenarios() = 0;
};

// Reads `path` as a Shortcuts record; it offers no built-in scenarios.
std::unique_ptr<ShortcutSource> file_shortcut_source(std::optional<std::filesystem::path> path);

// Which chord of an alternate binding each gesture sends next, and for which application.
struct ScenarioMatchState {
  std::string last_exe;
  std::optional<std::string> last_scenario;
  bool squeeze_turn = false;
  bool double_tap_turn = false;
  bool operator==(const ScenarioMatchState&) const = default;
};

struct ShortcutTracker {
  records::Shortcuts shortcuts;
  ShortcutSource::Stamp stamp;
  ScenarioMatchState match;
};

// Squeeze and double tap from the configuration's actions (ToggleEraser as the "KeyE" chord), with the built-in
// scenarios.
records::Shortcuts legacy_shortcuts(const config::Config& config, ShortcutSource& source);

// The file's shortcuts, else the legacy ones without a message.
ShortcutTracker load_shortcuts(const config::Config& config, ShortcutSource& source);

// Takes the file again when its time stamp changed and its content differs; true when new shortcuts were taken.
bool reload_shortcuts_if_changed(ShortcutTracker& tracker, const config::Config& config, ShortcutSource& source);

// The binding of the first enabled application scenario whose winExe names `exe` (ASCII case ignored), else the
// global one; alternate bindings send their chords in turn.
GestureAction resolve_binding_for_app(ScenarioMatchState& state, const records::Shortcuts& shortcuts,
                                      const std::string& exe, bool double_tap);

// For a squeeze or double tap: the binding for the application in front, checked to still be in front afterwards;
// the global binding when the foreground is unknown or changed meanwhile. None for other event kinds.
std::optional<GestureAction> resolve_gesture(ShortcutTracker& tracker, protocol::EventType kind,
                                             ForegroundDetector& foreground);

} // namespace tessaline::core
