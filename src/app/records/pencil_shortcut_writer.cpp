#include "app/records/pencil_shortcut_writer.hpp"

#include <nlohmann/json.hpp>

namespace tessaline::records {
namespace {

using Json = nlohmann::ordered_json;

Json chord_json(const Chord& chord) {
  Json mods = Json::array();
  for (auto mod : chord.mods)
    mods.push_back(chord_modifier_names[static_cast<std::size_t>(mod)]);
  return Json{{"code", chord.code}, {"mods", std::move(mods)}};
}

Json binding_json(const Binding& binding) {
  if (const auto* builtin = std::get_if<BuiltinBinding>(&binding.value))
    return Json{{"type", "builtin"}, {"action", config::shortcut_name(builtin->action)}};
  Json keys = Json::array();
  if (const auto* key = std::get_if<KeyBinding>(&binding.value)) {
    keys.push_back(chord_json(key->keys[0]));
    return Json{{"type", "key"}, {"keys", std::move(keys)}};
  }
  for (const auto& chord : std::get<AlternateBinding>(binding.value).keys)
    keys.push_back(chord_json(chord));
  return Json{{"type", "alternate"}, {"keys", std::move(keys)}};
}

Json texts_json(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts)
    list.push_back(text);
  return list;
}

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

} // namespace

std::string write_shortcuts_pretty(const Shortcuts& shortcuts) {
  Json out = Json::object();
  out["version"] = shortcuts.version;
  out["squeeze"] = binding_json(shortcuts.squeeze);
  out["doubleTap"] = binding_json(shortcuts.double_tap);
  Json scenarios = Json::array();
  for (const auto& scenario : shortcuts.scenarios)
    scenarios.push_back(scenario_json(scenario));
  out["scenarios"] = std::move(scenarios);
  // Texts come from the strict reader or the catalog and are well-formed UTF-8; replacing keeps a stray byte from
  // throwing.
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace tessaline::records
