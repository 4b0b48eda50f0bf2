#include "app/startup/pencil_shortcut_services.hpp"

#include "app/shell/foreground_app.hpp"
#include "app/shell/gesture_matching.hpp"
#include "app/shell/pencil_shortcuts_file.hpp"
#include "platform/file_times.hpp"
#include "platform/foreground_window.hpp"

namespace tessaline::startup {
namespace {

class FileShortcutSource final : public core::ShortcutSource {
public:
  explicit FileShortcutSource(Result<std::filesystem::path> path) : path_(std::move(path)) {}

  std::optional<std::uint64_t> stamp() override {
    if (!path_)
      return std::nullopt;
    const auto metadata = platform::file_metadata(*path_);
    if (!metadata)
      return std::nullopt;
    return metadata->last_write_time;
  }

  Result<records::Shortcuts> load(std::string_view squeeze_action, std::string_view double_tap_action) override {
    if (!path_)
      return std::unexpected(path_.error());
    return shell::load_shortcuts_at(*path_, squeeze_action, double_tap_action, false);
  }

  records::Shortcuts default_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action) override {
    return shell::default_shortcuts(squeeze_action, double_tap_action);
  }

private:
  Result<std::filesystem::path> path_;
};

class DesktopForeground final : public core::ForegroundDetector {
public:
  std::optional<core::ForegroundApp> foreground_app() override {
    auto app = shell::foreground_app();
    if (!app)
      return std::nullopt;
    return core::ForegroundApp{std::move(app->exe), app->window};
  }

  std::optional<std::uint64_t> foreground_window() override {
    const auto window = platform::foreground_window();
    if (!window)
      return std::nullopt;
    return window->window;
  }
};

class ScenarioGestureMatcher final : public core::GestureMatcher {
public:
  core::GestureAction resolve(core::PencilGesture gesture, const records::Shortcuts& shortcuts,
                              const core::ForegroundApp& app) override {
    const auto kind = gesture == core::PencilGesture::double_tap ? shell::Gesture::double_tap : shell::Gesture::squeeze;
    const auto answer = shell::resolve_gesture_binding(
        state_, kind, shortcuts, app.exe, [window = app.window] { return platform::window_title(window); });
    if (const auto* chord = std::get_if<shell::SendChord>(&answer))
      return *chord->chord;
    return std::get<shell::RunAction>(answer).action;
  }

  void reset() override { state_ = shell::ScenarioMatchState{}; }

private:
  shell::ScenarioMatchState state_;
};

} // namespace

std::unique_ptr<core::ShortcutSource> pencil_shortcut_source(Result<std::filesystem::path> path) {
  return std::make_unique<FileShortcutSource>(std::move(path));
}

std::unique_ptr<core::ForegroundDetector> desktop_foreground() { return std::make_unique<DesktopForeground>(); }

std::unique_ptr<core::GestureMatcher> scenario_gesture_matcher() { return std::make_unique<ScenarioGestureMatcher>(); }

} // namespace tessaline::startup
