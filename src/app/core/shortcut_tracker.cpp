#include "app/core/shortcut_tracker.hpp"

#include <fstream>
#include <sstream>

#include "app/core/pen_settings_from_config.hpp"
#include "app/records/pencil_shortcut_codecs.hpp"
#include "platform/file_times.hpp"

namespace tessaline::core {
namespace {

class FileShortcutSource final : public ShortcutSource {
public:
  explicit FileShortcutSource(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

  std::optional<Stamp> stamp() override {
    if (!path_)
      return std::nullopt;
    const auto metadata = platform::file_metadata(*path_);
    if (!metadata)
      return Stamp{};
    return Stamp{true, static_cast<std::uint32_t>(metadata->last_write_time >> 32U),
                 static_cast<std::uint32_t>(metadata->last_write_time & 0xFFFFFFFFU)};
  }

  Result<records::Shortcuts> read() override {
    if (!path_)
      return fail("could not resolve home directory");
    std::ifstream in(*path_, std::ios::binary);
    if (!in)
      return fail("cannot read {}", path_->string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return records::parse_shortcuts(bytes.str());
  }

  std::vector<records::Scenario> default_scenarios() override { return {}; }

private:
  std::optional<std::filesystem::path> path_;
};

records::Binding legacy_binding(config::PencilAction action) {
  if (action == config::PencilAction::ToggleEraser)
    return records::Binding{records::KeyBinding{{records::Chord{"KeyE", {}}}}};
  return records::Binding{records::BuiltinBinding{action}};
}

bool same_exe(const std::string& entry, const std::string& lower) {
  if (entry.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    char c = entry[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i])
      return false;
  }
  return true;
}

std::string ascii_lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

} // namespace

std::unique_ptr<ShortcutSource> file_shortcut_source(std::optional<std::filesystem::path> path) {
  return std::make_unique<FileShortcutSource>(std::move(path));
}

records::Shortcuts legacy_shortcuts(const config::Config& config, ShortcutSource& source) {
  records::Shortcuts shortcuts;
  shortcuts.version = 2;
  shortcuts.squeeze = legacy_binding(pencil_action_or(config.squeeze_action, config::PencilAction::RightClick));
  shortcuts.double_tap = legacy_binding(pencil_action_or(config.double_tap_action, config::PencilAction::ToggleEraser));
  shortcuts.scenarios = source.default_scenarios();
  return shortcuts;
}

ShortcutTracker load_shortcuts(const config::Config& config, ShortcutSource& source) {
  ShortcutTracker tracker;
  auto read = source.read();
  tracker.shortcuts = read ? std::move(*read) : legacy_shortcuts(config, source);
  return tracker;
}

bool reload_shortcuts_if_changed(ShortcutTracker& tracker, const config::Config& config, ShortcutSource& source) {
  (void)config;
  const auto stamp = source.stamp();
  if (!stamp || *stamp == tracker.stamp)
    return false;
  tracker.stamp = *stamp;
  auto read = source.read();
  if (!read || *read == tracker.shortcuts)
    return false;
  tracker.shortcuts = std::move(*read);
  tracker.match = ScenarioMatchState{};
  return true;
}

GestureAction resolve_binding_for_app(ScenarioMatchState& state, const records::Shortcuts& shortcuts,
                                      const std::string& exe, bool double_tap) {
  const auto lower = ascii_lower(exe);
  const records::Scenario* matched = nullptr;
  for (const auto& scenario : shortcuts.scenarios) {
    if (!scenario.enabled || scenario.kind != records::ScenarioKind::app)
      continue;
    for (const auto& entry : scenario.win_exe)
      if (same_exe(entry, lower)) {
        matched = &scenario;
        break;
      }
    if (matched)
      break;
  }
  const std::optional<std::string> matched_id = matched ? std::optional<std::string>(matched->id) : std::nullopt;
  if (state.last_exe != lower || state.last_scenario != matched_id)
    state = ScenarioMatchState{lower, matched_id, false, false};

  const std::optional<records::Binding>& own =
      matched ? (double_tap ? matched->double_tap : matched->squeeze) : std::optional<records::Binding>{};
  const records::Binding& binding = own ? *own : (double_tap ? shortcuts.double_tap : shortcuts.squeeze);
  if (const auto* builtin = std::get_if<records::BuiltinBinding>(&binding.value))
    return builtin->action;
  if (const auto* key = std::get_if<records::KeyBinding>(&binding.value))
    return key->keys[0];
  const auto& alternate = std::get<records::AlternateBinding>(binding.value);
  bool& turn = double_tap ? state.double_tap_turn : state.squeeze_turn;
  const records::Chord chord = alternate.keys[turn ? 1 : 0];
  turn = !turn;
  return chord;
}

std::optional<GestureAction> resolve_gesture(ShortcutTracker& tracker, protocol::EventType kind,
                                             ForegroundDetector& foreground) {
  if (kind != protocol::EventType::PencilButton && kind != protocol::EventType::PencilDoubleTap)
    return std::nullopt;
  const bool double_tap = kind == protocol::EventType::PencilDoubleTap;
  const auto global = [&]() -> GestureAction {
    tracker.match = ScenarioMatchState{};
    ScenarioMatchState scratch;
    records::Shortcuts only_global{
        tracker.shortcuts.version, tracker.shortcuts.squeeze, tracker.shortcuts.double_tap, {}};
    return resolve_binding_for_app(scratch, only_global, std::string(), double_tap);
  };
  const auto app = foreground.identify();
  if (!app)
    return global();
  auto action = resolve_binding_for_app(tracker.match, tracker.shortcuts, app->process_name, double_tap);
  const auto now = foreground.foreground_window();
  if (!now || *now != app->window)
    return global();
  return action;
}

} // namespace tessaline::core
