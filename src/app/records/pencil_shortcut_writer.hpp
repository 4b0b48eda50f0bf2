#pragma once

#include <string>

#include "app/records/pencil_shortcuts.hpp"

namespace tessaline::records {

// The written form of pencil-shortcuts.json: members in record order, optional members only when present, two
// spaces of indentation per level, text outside ASCII as UTF-8, no line break after the closing brace. The same
// bytes as Python's json.dumps(indent=2, ensure_ascii=False) of the same data.
std::string write_shortcuts_pretty(const Shortcuts& shortcuts);

} // namespace tessaline::records
