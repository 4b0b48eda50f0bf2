#include "app/records/pencil_shortcut_codecs.hpp"

#include "app/records/binding_reader.hpp"
#include "support/json_record.hpp"

namespace tessaline::records {

JsonRead<ScenarioKind> read_scenario_kind(JsonReader& reader) {
  auto index = reader.read_variant(scenario_kind_names);
  if (!index)
    return std::unexpected(index.error());
  return static_cast<ScenarioKind>(*index);
}

namespace {

const JsonRecord<Scenario>& scenario_record() {
  static const JsonRecord<Scenario> record{"struct Scenario",
                                           "struct Scenario with 9 elements",
                                           UnknownFields::skip,
                                           {json_field("id", &Scenario::id, read_json_string),
                                            json_field("name", &Scenario::name, read_json_string),
                                            json_field("kind", &Scenario::kind, read_scenario_kind),
                                            json_field("enabled", &Scenario::enabled, read_json_bool),
                                            json_field("macBundle", &Scenario::mac_bundle, list_of(read_json_string)),
                                            json_field("winExe", &Scenario::win_exe, list_of(read_json_string)),
                                            json_optional_field("keyword", &Scenario::keyword, read_json_string),
                                            json_optional_field("squeeze", &Scenario::squeeze, read_binding),
                                            json_optional_field("doubleTap", &Scenario::double_tap, read_binding)}};
  return record;
}

const JsonRecord<Catalog>& catalog_record() {
  static const JsonRecord<Catalog> record{"struct Catalog",
                                          "struct Catalog with 2 elements",
                                          UnknownFields::skip,
                                          {json_field("defaults", &Catalog::defaults, list_of(read_scenario)),
                                           json_field("templates", &Catalog::templates, list_of(read_scenario))}};
  return record;
}

const JsonRecord<Shortcuts>& shortcuts_record() {
  static const JsonRecord<Shortcuts> record{"struct Shortcuts",
                                            "struct Shortcuts with 4 elements",
                                            UnknownFields::skip,
                                            {json_field("version", &Shortcuts::version, read_json_u8),
                                             json_field("squeeze", &Shortcuts::squeeze, read_binding),
                                             json_field("doubleTap", &Shortcuts::double_tap, read_binding),
                                             json_field("scenarios", &Shortcuts::scenarios, list_of(read_scenario))}};
  return record;
}

const JsonRecord<LegacyGlobal>& legacy_global_record() {
  static const JsonRecord<LegacyGlobal> record{"struct LegacyGlobal",
                                               "struct LegacyGlobal with 1 element",
                                               UnknownFields::skip,
                                               {json_field("fallback", &LegacyGlobal::fallback, read_binding)}};
  return record;
}

const JsonRecord<Legacy>& legacy_record() {
  static const JsonRecord<Legacy> record{"struct Legacy",
                                         "struct Legacy with 3 elements",
                                         UnknownFields::skip,
                                         {json_field("squeeze", &Legacy::squeeze, read_legacy_global),
                                          json_field("doubleTap", &Legacy::double_tap, read_legacy_global),
                                          json_field("scenarios", &Legacy::scenarios, list_of(read_scenario))}};
  return record;
}

} // namespace

JsonRead<Scenario> read_scenario(JsonReader& reader) { return read_record(reader, scenario_record()); }
JsonRead<Catalog> read_catalog(JsonReader& reader) { return read_record(reader, catalog_record()); }
JsonRead<Shortcuts> read_shortcuts(JsonReader& reader) { return read_record(reader, shortcuts_record()); }
JsonRead<Legacy> read_legacy(JsonReader& reader) { return read_record(reader, legacy_record()); }
JsonRead<LegacyGlobal> read_legacy_global(JsonReader& reader) { return read_record(reader, legacy_global_record()); }

Result<Shortcuts> parse_shortcuts(std::string_view bytes) { return parse_json(bytes, read_shortcuts); }
Result<Legacy> parse_legacy(std::string_view bytes) { return parse_json(bytes, read_legacy); }
Result<Catalog> parse_catalog(std::string_view bytes) { return parse_json(bytes, read_catalog); }

} // namespace tessaline::records
