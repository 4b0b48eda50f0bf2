#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/records/pencil_shortcuts.hpp"

namespace tessaline::records {

// The JSON forms the settings page receives: members in record order, a scenario's `keyword`, `squeeze` and
// `doubleTap` only when set (never null), enumerations by name, a binding as "type" and its one further member.
nlohmann::ordered_json serialize_shortcuts(const Shortcuts& shortcuts);
nlohmann::ordered_json serialize_catalog(const Catalog& catalog);
nlohmann::ordered_json serialize_chord(const Chord& chord);
// `macBundle` is always empty; `winExe` holds the one executable file name.
nlohmann::ordered_json serialize_app_info(const AppInfo& app);

// The written form of pencil-shortcuts.json: serialize_shortcuts with two spaces of indentation per level, text
// outside ASCII as UTF-8, no line break after the closing brace. The same bytes as Python's
// json.dumps(indent=2, ensure_ascii=False) of the same data.
std::string write_shortcuts_pretty(const Shortcuts& shortcuts);

} // namespace tessaline::records
