#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/records/pencil_shortcuts.hpp"

namespace tessaline::shell {

using records::Chord;
using records::PencilAction;
using records::Shortcuts;

enum class Gesture { squeeze, double_tap };

// Kept beside one shortcut set: what the last gesture matched, and which chord of an alternate binding each
// gesture sends next. A replaced set or an unknown foreground starts from a fresh state.
struct ScenarioMatchState {
  std::string last_exe; // ASCII lower-cased
  std::optional<std::string> last_scenario;
  bool squeeze_turn = false;
  bool double_tap_turn = false;
  bool operator==(const ScenarioMatchState&) const = default;
};

struct RunAction {
  PencilAction action = PencilAction::Disabled;
};
struct SendChord {
  const Chord* chord = nullptr; // inside the shortcut set; valid while the set is
};
using GestureAction = std::variant<RunAction, SendChord>;

// The foreground window's title as UTF-8 (unpaired surrogates already replaced); nothing or empty when it cannot
// be read. Asked only for a browser, and only when an enabled web scenario could match.
using TitleReader = std::function<std::optional<std::string>()>;

// True for the nine browsers whose window titles name the web page, compared with the ASCII lower-cased name.
bool is_browser_executable(std::string_view lower_exe);

// The text lower-cased by the full Unicode mapping (final sigma included).
std::string unicode_lower(std::string_view text);

// What `gesture` does with `exe` in front: the first enabled web scenario whose keyword the browser's title holds,
// else the first enabled application scenario naming `exe` (ASCII case ignored), supplies its binding for the
// gesture; the set's global binding applies otherwise. Alternate bindings turn per gesture and start over whenever
// the executable or the matched scenario changes.
GestureAction resolve_gesture_binding(ScenarioMatchState& state, Gesture gesture, const Shortcuts& shortcuts,
                                      std::string_view exe, const TitleReader& title);

} // namespace tessaline::shell
