#include "app/records/pencil_shortcut_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "support/utf8.hpp"
#include "transport/protocol/key_names.hpp"

namespace tessaline::records {
namespace {

constexpr std::size_t max_label_characters = 256;

// Unicode's White_Space property.
bool is_white_space(std::uint32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
         code == 0x3000;
}

bool is_control(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The scalar values of a well-formed text; nothing when it is not UTF-8.
std::optional<std::u32string> scalar_values(std::string_view text) {
  std::u32string codes;
  for (std::size_t at = 0; at < text.size();) {
    const auto step = utf8_step(text, at);
    if (step.valid == 0)
      return std::nullopt;
    auto lead = static_cast<unsigned char>(text[at]);
    std::uint32_t code = step.valid == 1   ? lead
                         : step.valid == 2 ? lead & 0x1Fu
                         : step.valid == 3 ? lead & 0x0Fu
                                           : lead & 0x07u;
    for (std::size_t i = 1; i < step.valid; ++i)
      code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    codes.push_back(code);
    at += step.valid;
  }
  return codes;
}

} // namespace

bool is_valid_label(std::string_view text) {
  const auto codes = scalar_values(text);
  if (!codes || codes->empty() || codes->size() > max_label_characters)
    return false;
  if (is_white_space(codes->front()) || is_white_space(codes->back()))
    return false;
  return std::ranges::none_of(*codes, is_control);
}

bool is_valid_chord(const Chord& chord) {
  if (!protocol::key_code_from_name(chord.code))
    return false;
  for (std::size_t i = 0; i < chord.mods.size(); ++i) {
    if (std::find(chord.mods.begin() + static_cast<std::ptrdiff_t>(i) + 1, chord.mods.end(), chord.mods[i]) !=
        chord.mods.end())
      return false;
  }
  const auto holds = [&](ChordModifier mod) { return std::ranges::find(chord.mods, mod) != chord.mods.end(); };
  return !(holds(ChordModifier::Primary) && holds(ChordModifier::Meta));
}

bool is_valid_binding(const Binding& binding) {
  if (const auto* builtin = std::get_if<BuiltinBinding>(&binding.value))
    return builtin->action != PencilAction::ToggleEraser;
  if (const auto* key = std::get_if<KeyBinding>(&binding.value))
    return is_valid_chord(key->keys[0]);
  const auto& alternate = std::get<AlternateBinding>(binding.value);
  return is_valid_chord(alternate.keys[0]) && is_valid_chord(alternate.keys[1]);
}

bool is_valid_scenario(const Scenario& scenario) {
  if (!is_valid_label(scenario.id) || !is_valid_label(scenario.name))
    return false;
  if (scenario.squeeze && !is_valid_binding(*scenario.squeeze))
    return false;
  if (scenario.double_tap && !is_valid_binding(*scenario.double_tap))
    return false;
  if (scenario.kind == ScenarioKind::web) {
    return scenario.mac_bundle.empty() && scenario.win_exe.empty() && scenario.keyword &&
           is_valid_label(*scenario.keyword);
  }
  if (scenario.keyword || (scenario.mac_bundle.empty() && scenario.win_exe.empty()))
    return false;
  return std::ranges::all_of(scenario.mac_bundle, is_valid_label) &&
         std::ranges::all_of(scenario.win_exe, is_valid_label);
}

} // namespace tessaline::records
