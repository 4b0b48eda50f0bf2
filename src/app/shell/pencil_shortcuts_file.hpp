#pragma once

#include <filesystem>
#include <string_view>

#include "app/records/pencil_shortcuts.hpp"
#include "support/result.hpp"

namespace tessaline::shell {

using records::Shortcuts;

// pencil-shortcuts.json beside config.toml; fails with "Tessaline config directory is unavailable" when no home
// folder is known.
Result<std::filesystem::path> shortcuts_file_path();

// A new set: version 2, the configuration's squeeze and double-tap actions ("RightClick", ...; the eraser toggle
// becomes the chord KeyE) and this system's catalog defaults in order. An unknown action name keeps the setting's
// default action.
Shortcuts default_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action);

// Version 2, valid globals and scenarios, unique ids, and every default scenario of this system's catalog present
// with its id and kind.
bool validate_shortcuts(const Shortcuts& shortcuts);

struct LoadedSet {
  Shortcuts shortcuts;
  bool migrated = false; // a version-1 file or a Goodnotes slot was brought up to date
};

// The file's bytes as a valid set: a version-1 document is migrated, a Goodnotes slot becomes
// "medibang-firealpaca", and the result must pass validate_shortcuts.
Result<LoadedSet> read_shortcuts_file(std::string_view bytes);

// Reads the set: a missing file gives the default set, a version-1 file is migrated, a Goodnotes slot becomes
// "medibang-firealpaca", and the result must pass validate_shortcuts. With `save`, a default or migrated set is
// written back. A failed load never touches the file.
Result<Shortcuts> load_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action, bool save);
Result<Shortcuts> load_shortcuts_at(const std::filesystem::path& path, std::string_view squeeze_action,
                                    std::string_view double_tap_action, bool save);

// Writes a valid set in the pretty form, replacing the file atomically; an invalid set writes nothing.
Result<void> save_shortcuts(const Shortcuts& shortcuts);
Result<void> save_shortcuts_at(const std::filesystem::path& path, const Shortcuts& shortcuts);

} // namespace tessaline::shell
