#include "app/records/pencil_shortcut_writer.hpp"

#include <nlohmann/json.hpp>

namespace tessaline::records {

using Json = nlohmann::ordered_json;

namespace {

Json binding_json(const Binding& binding) {
  if (const auto* builtin = std::get_if<BuiltinBinding>(&binding.value))
    return Json{{"type", "builtin"}, {"action", config::shortcut_name(builtin->action)}};
  Json keys = Json::array();
  if (const auto* key = std::get_if<KeyBinding>(&binding.value)) {
    keys.push_back(serialize_chord(key->keys[0]));
    return Json{{"type", "key"}, {"keys", std::move(keys)}};
  }
  for (const auto& chord : std::get<AlternateBinding>(binding.value).keys)
    keys.push_back(serialize_chord(chord));
  return Json{{"type", "alternate"}, {"keys", std::move(keys)}};
}

Json texts_json(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts)
    list.push_back(text);
  return list;
}

} // namespace

Json serialize_chord(const Chord& chord) {
  Json mods = Json::array();
  for (auto mod : chord.mods)
    mods.push_back(chord_modifier_names[static_cast<std::size_t>(mod)]);
  return Json{{"code", chord.code}, {"mods", std::move(mods)}};
}

namespace {

Json scenario_json(const Scenario& scenario) {
  Json out = Json::object();
  out["id"] = scenario.id;
  out["name"] = scenario.name;
  out["kind"] = scenario_kind_names[static_cast<std::size_t>(scenario.kind)];
  out["enabled"] = scenario.enabled;
  out["macBundle"] = texts_json(scenario.mac_bundle);
  out["winExe"] = texts_json(scenario.win_exe);
  if (scenario.keyword)
    out["keyword"] = *scenario.keyword;
  if (scenario.squeeze)
    out["squeeze"] = binding_json(*scenario.squeeze);
  if (scenario.double_tap)
    out["doubleTap"] = binding_json(*scenario.double_tap);
  return out;
}

Json scenarios_json(const std::vector<Scenario>& scenarios) {
  Json list = Json::array();
  for (const auto& scenario : scenarios)
    list.push_back(scenario_json(scenario));
  return list;
}

} // namespace

Json serialize_shortcuts(const Shortcuts& shortcuts) {
  Json out = Json::object();
  out["version"] = shortcuts.version;
  out["squeeze"] = binding_json(shortcuts.squeeze);
  out["doubleTap"] = binding_json(shortcuts.double_tap);
  out["scenarios"] = scenarios_json(shortcuts.scenarios);
  return out;
}

Json serialize_catalog(const Catalog& catalog) {
  Json out = Json::object();
  out["defaults"] = scenarios_json(catalog.defaults);
  out["templates"] = scenarios_json(catalog.templates);
  return out;
}

Json serialize_app_info(const AppInfo& app) {
  Json out = Json::object();
  out["name"] = app.name;
  out["winExe"] = Json::array({app.win_exe});
  out["macBundle"] = Json::array();
  return out;
}

std::string write_shortcuts_pretty(const Shortcuts& shortcuts) {
  const Json out = serialize_shortcuts(shortcuts);
  // Texts come from the strict reader or the catalog and are well-formed UTF-8; replacing keeps a stray byte from
  // throwing.
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace tessaline::records
