#pragma once

#include <string_view>

#include "app/records/pencil_shortcuts.hpp"
#include "support/result.hpp"
#include "support/strict_json_reader.hpp"

namespace tessaline::records {

// Readers of the Pencil-shortcut records, each positioned at the record's value. Keys the records do not know are
// skipped (a binding is stricter: see read_binding); keys are compared exactly; the array form needs every field,
// optional ones as null.
JsonRead<Scenario> read_scenario(JsonReader& reader);
// A scenario's `kind`: "app" or "web", or an object whose single key is one of them with the value null.
JsonRead<ScenarioKind> read_scenario_kind(JsonReader& reader);
JsonRead<Catalog> read_catalog(JsonReader& reader);
JsonRead<Shortcuts> read_shortcuts(JsonReader& reader);
JsonRead<Legacy> read_legacy(JsonReader& reader);
JsonRead<LegacyGlobal> read_legacy_global(JsonReader& reader);

// Whole documents: nothing but whitespace may follow the record.
Result<Shortcuts> parse_shortcuts(std::string_view bytes);
Result<Legacy> parse_legacy(std::string_view bytes);
Result<Catalog> parse_catalog(std::string_view bytes);

} // namespace tessaline::records
