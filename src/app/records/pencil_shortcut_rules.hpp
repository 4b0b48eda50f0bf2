#pragma once

#include <string_view>

#include "app/records/pencil_shortcuts.hpp"

namespace tessaline::records {

// The rule for every text a scenario holds (ids, names, keywords, bundle identifiers, executable names): not
// empty, no Unicode white space at either end, at most 256 characters (scalar values) and no control character.
bool is_valid_label(std::string_view text);

// A known key name, no modifier twice, and not Primary together with Meta.
bool is_valid_chord(const Chord& chord);

// A built-in action other than the eraser toggle (a set sends KeyE for it instead), or valid chords.
bool is_valid_binding(const Binding& binding);

// Valid labels and bindings; a web scenario names only a keyword, an application only executables or bundles.
bool is_valid_scenario(const Scenario& scenario);

} // namespace tessaline::records
