#include "app/bin/settings/shortcut_recording.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/settings/key_code_names.hpp"
#include "injector/key_chord.hpp"
#include "platform/key_state.hpp"

namespace tessaline::settings_app {
namespace {

constexpr std::uint32_t extended_scan_prefix = 0xE000;

// Never the chord's key.
constexpr std::array<std::uint32_t, 11> modifier_keys{0x10, 0x11, 0x12, 0x5B, 0x5C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

struct ModifierKeys {
  records::ChordModifier modifier;
  std::uint32_t left;
  std::uint32_t right;
};
// In the order a chord lists them.
constexpr std::array<ModifierKeys, 4> modifier_table{{
    {records::ChordModifier::Control, 0xA2, 0xA3},
    {records::ChordModifier::Alt, 0xA4, 0xA5},
    {records::ChordModifier::Shift, 0xA0, 0xA1},
    {records::ChordModifier::Meta, 0x5B, 0x5C},
}};

struct Recording {
  UiEventSender sender;
  std::vector<std::uint32_t> pressed; // keys whose down was swallowed and whose up has not come yet
  std::optional<std::string> request_id;
  std::unique_ptr<platform::WindowThreadKeyboardHook> hook;
  platform::TopLevelWindow* window = nullptr;
  std::unique_ptr<platform::KeyState> keys;
};

// The hook runs on this same thread inside the window's message wait, never while start or stop runs.
thread_local std::optional<Recording> recording;

bool is_modifier(std::uint32_t vk) { return std::ranges::find(modifier_keys, vk) != modifier_keys.end(); }

bool held(Recording& state, std::uint32_t vk) {
  return std::ranges::find(state.pressed, vk) != state.pressed.end() ||
         state.keys->is_held(static_cast<std::uint16_t>(vk));
}

std::vector<records::ChordModifier> held_modifiers(Recording& state) {
  std::vector<records::ChordModifier> mods;
  for (const auto& row : modifier_table)
    if (held(state, row.left) || held(state, row.right))
      mods.push_back(row.modifier);
  return mods;
}

// The state taken out, its property removed and its hook gone.
std::optional<Recording> end_recording() {
  auto ended = std::exchange(recording, std::nullopt);
  if (ended) {
    ended->window->remove_property(shell::recording_shortcut_property);
    ended->hook.reset();
  }
  return ended;
}

platform::HookAnswer on_key(int code, std::uint64_t, const platform::LowLevelKeyEvent& event) {
  using platform::HookAnswer;
  if (code != platform::hc_action || event.extra_info == injector::INJECTED_INPUT_TAG || !recording)
    return HookAnswer::Pass;
  auto& state = *recording;
  const bool up = (event.flags & platform::llkhf_up) != 0;
  if (auto pressed = std::ranges::find(state.pressed, event.vk); pressed != state.pressed.end()) {
    if (up) {
      *pressed = state.pressed.back();
      state.pressed.pop_back();
      if (state.pressed.empty() && !state.request_id)
        (void)end_recording();
    }
    return HookAnswer::Swallow;
  }
  if (up || !state.request_id || !state.window->is_foreground())
    return HookAnswer::Pass;
  if (is_modifier(event.vk)) {
    // Held from before the recording, or repeating: not this recording's to keep.
    if (state.keys->is_held(static_cast<std::uint16_t>(event.vk)))
      return HookAnswer::Pass;
    state.pressed.push_back(event.vk);
    return HookAnswer::Swallow;
  }
  const std::uint32_t scan = event.scan + ((event.flags & platform::llkhf_extended) != 0 ? extended_scan_prefix : 0);
  auto name = settings::key_code_name(static_cast<std::uint16_t>(scan), static_cast<std::uint16_t>(event.vk));
  if (!name)
    return HookAnswer::Pass;
  records::Chord chord{std::move(*name), held_modifiers(state)};
  state.pressed.push_back(event.vk);
  auto id = std::move(*state.request_id);
  state.request_id.reset();
  post_ui_event(state.sender, ShortcutRecorded{std::move(id), std::move(chord)});
  return HookAnswer::Swallow;
}

} // namespace

bool start_shortcut_recording(platform::TopLevelWindow& window, std::string_view id, UiEventSender sender,
                              std::shared_ptr<platform::Desktop> desktop) {
  (void)end_recording();
  if (!window.is_foreground())
    return false;
  auto keys = platform::make_key_state(desktop);
  auto hook = platform::hook_keyboard_on_window_thread(on_key, std::move(desktop));
  if (!hook)
    return false;
  window.set_property(shell::recording_shortcut_property);
  recording = Recording{std::move(sender), {}, std::string(id), std::move(*hook), &window, std::move(keys)};
  return true;
}

std::optional<std::string> stop_shortcut_recording() {
  auto ended = end_recording();
  if (!ended)
    return std::nullopt;
  return std::move(ended->request_id);
}

bool shortcut_recording_active() { return recording.has_value(); }

} // namespace tessaline::settings_app
