#include "app/shell/gesture_matching.hpp"

#include <algorithm>
#include <array>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tessaline::shell {
using namespace records;
namespace {

constexpr std::array<std::string_view, 9> browsers{"arc.exe",      "brave.exe",   "opera.exe",
                                                   "opera_gx.exe", "msedge.exe",  "chrome.exe",
                                                   "chromium.exe", "firefox.exe", "vivaldi.exe"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return ascii_lower(c); });
  return lower;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

const Scenario* web_match(const Shortcuts& shortcuts, std::string_view lower_exe, const TitleReader& title) {
  if (!is_browser_executable(lower_exe))
    return nullptr;
  const auto web_enabled = [](const Scenario& s) { return s.enabled && s.kind == ScenarioKind::web; };
  if (std::ranges::none_of(shortcuts.scenarios, web_enabled) || !title)
    return nullptr;
  const auto text = title();
  if (!text || text->empty())
    return nullptr;
  const auto lower_title = unicode_lower(*text);
  for (const auto& scenario : shortcuts.scenarios) {
    if (web_enabled(scenario) && scenario.keyword &&
        lower_title.find(unicode_lower(*scenario.keyword)) != std::string::npos)
      return &scenario;
  }
  return nullptr;
}

const Scenario* app_match(const Shortcuts& shortcuts, std::string_view lower_exe) {
  for (const auto& scenario : shortcuts.scenarios) {
    if (!scenario.enabled || scenario.kind != ScenarioKind::app)
      continue;
    for (const auto& entry : scenario.win_exe)
      if (same_ignoring_ascii_case(entry, lower_exe))
        return &scenario;
  }
  return nullptr;
}

} // namespace

bool is_browser_executable(std::string_view lower_exe) {
  return std::ranges::find(browsers, lower_exe) != browsers.end();
}

std::string unicode_lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

GestureAction resolve_gesture_binding(ScenarioMatchState& state, Gesture gesture, const Shortcuts& shortcuts,
                                      std::string_view exe, const TitleReader& title) {
  const auto lower = ascii_lower(exe);
  const Scenario* matched = web_match(shortcuts, lower, title);
  if (!matched)
    matched = app_match(shortcuts, lower);

  std::optional<std::string> matched_id;
  if (matched)
    matched_id = matched->id;
  if (state.last_exe != lower || state.last_scenario != matched_id) {
    state.squeeze_turn = false;
    state.double_tap_turn = false;
    state.last_exe = lower;
    state.last_scenario = std::move(matched_id);
  }

  const bool squeeze = gesture == Gesture::squeeze;
  // By reference throughout: the chord answered points into the set.
  const Binding* binding = squeeze ? &shortcuts.squeeze : &shortcuts.double_tap;
  if (matched) {
    const auto& own = squeeze ? matched->squeeze : matched->double_tap;
    if (own)
      binding = &*own;
  }

  if (const auto* builtin = std::get_if<BuiltinBinding>(&binding->value))
    return RunAction{builtin->action};
  if (const auto* key = std::get_if<KeyBinding>(&binding->value))
    return SendChord{&key->keys[0]};
  const auto& alternate = std::get<AlternateBinding>(binding->value);
  bool& turn = squeeze ? state.squeeze_turn : state.double_tap_turn;
  const Chord* chord = &alternate.keys[turn ? 1 : 0];
  turn = !turn;
  return SendChord{chord};
}

} // namespace tessaline::shell
