#pragma once

#include "app/records/pencil_shortcuts.hpp"
#include "support/json_value.hpp"
#include "support/strict_json_reader.hpp"

namespace tessaline::records {

// Reads one gesture binding: an object tagged by "type" ("builtin", "key", "alternate") holding that variant's one
// member and nothing else, or an array of the type name and that member. The whole value is buffered first, so a
// failure found inside it carries no position of its own: the record holding the binding places it.
JsonRead<Binding> read_binding(JsonReader& reader);

// The parts of a binding read from a buffered value; errors carry no position.
JsonRead<Binding> binding_from_value(std::size_t type, const JsonValue& rest);
JsonRead<Chord> chord_from_value(const JsonValue& value);
JsonRead<PencilAction> pencil_action_from_value(const JsonValue& value);
JsonRead<ChordModifier> chord_modifier_from_value(const JsonValue& value);

} // namespace tessaline::records
