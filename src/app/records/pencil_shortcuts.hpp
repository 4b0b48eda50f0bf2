#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/config/config.hpp"

namespace tessaline::records {

using config::PencilAction;

enum class ScenarioKind { app, web };
inline constexpr std::array<std::string_view, 2> scenario_kind_names{"app", "web"};

// Modifiers held while a chord is sent; Primary is the platform's command key (Control here).
enum class ChordModifier { Control, Alt, Shift, Primary, Meta };
inline constexpr std::array<std::string_view, 5> chord_modifier_names{"Control", "Alt", "Shift", "Primary", "Meta"};

// One key with modifiers; `code` is a key name ("KeyY", "F5", "ArrowUp").
struct Chord {
  std::string code;
  std::vector<ChordModifier> mods;
  bool operator==(const Chord&) const = default;
};

struct BuiltinBinding {
  PencilAction action = PencilAction::RightClick;
  bool operator==(const BuiltinBinding&) const = default;
};
struct KeyBinding {
  std::array<Chord, 1> keys;
  bool operator==(const KeyBinding&) const = default;
};
struct AlternateBinding {
  std::array<Chord, 2> keys; // sent in turn, first one first
  bool operator==(const AlternateBinding&) const = default;
};

// What a gesture does: a built-in action, one key chord, or two chords sent in turn.
struct Binding {
  using Builtin = BuiltinBinding;
  using Key = KeyBinding;
  using Alternate = AlternateBinding;

  std::variant<Builtin, Key, Alternate> value;
  bool operator==(const Binding&) const = default;
};

// One application (by executable names) or web page (by a keyword in the browser title).
struct Scenario {
  std::string id;
  std::string name;
  ScenarioKind kind = ScenarioKind::app;
  bool enabled = false;
  std::vector<std::string> mac_bundle; // JSON "macBundle"
  std::vector<std::string> win_exe;    // JSON "winExe"
  std::optional<std::string> keyword;
  std::optional<Binding> squeeze;
  std::optional<Binding> double_tap; // JSON "doubleTap"
  bool operator==(const Scenario&) const = default;
};

// The built-in list of known applications.
struct Catalog {
  std::vector<Scenario> defaults;
  std::vector<Scenario> templates;
  bool operator==(const Catalog&) const = default;
};

// The user's shortcut set (pencil-shortcuts.json).
struct Shortcuts {
  std::uint8_t version = 0;
  Binding squeeze;
  Binding double_tap;
  std::vector<Scenario> scenarios;
  bool operator==(const Shortcuts&) const = default;
};

// An application the settings window offers for a new scenario (a running one, or a picked program file).
struct AppInfo {
  std::string name;
  std::string win_exe; // the executable's file name, "krita.exe"
  bool operator==(const AppInfo&) const = default;
};

// The version-1 file, only ever read.
struct LegacyGlobal {
  Binding fallback;
  bool operator==(const LegacyGlobal&) const = default;
};
struct Legacy {
  LegacyGlobal squeeze;
  LegacyGlobal double_tap;
  std::vector<Scenario> scenarios;
  bool operator==(const Legacy&) const = default;
};

} // namespace tessaline::records
