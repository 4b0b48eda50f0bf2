#pragma once

#include "app/records/pencil_shortcuts.hpp"
#include "support/json_value.hpp"

namespace tessaline::records {

// Reading the shortcut records from a value that was already parsed (the settings page's messages arrive so).
// A parsed JSON object holds one member per key, the last one given, visited in key order; errors carry no
// position, and an array form with too many elements expects "fewer elements in array".
JsonRead<Shortcuts> deserialize_shortcuts(const JsonValue& value);
JsonRead<Scenario> scenario_from_value(const JsonValue& value);
JsonRead<Binding> binding_from_parsed_value(const JsonValue& value);

} // namespace tessaline::records
