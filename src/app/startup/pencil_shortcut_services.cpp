/*
 * Supplies three pieces of Pencil gesture handling: the shortcut set, the application in front and
 * the matcher that takes both to choose an action. The shortcut source caches what it read and
 * checks for change notices before trusting it. The matcher keeps state from one gesture to the
 * next until it is reset, while the foreground detector asks the desktop anew on each call.
 */
#include "app/startup/pencil_shortcut_services.hpp"

#include <optional>
#include <string>

#include "app/shell/foreground_app.hpp"
#include "app/shell/gesture_matching.hpp"
#include "app/shell/pencil_shortcuts_file.hpp"
#include "platform/file_change_watch.hpp"
#include "platform/file_times.hpp"
#include "platform/foreground_window.hpp"

namespace tessaline::startup {
namespace {

// The receiver looks at the file twice a second. While no change notice came for it, the last look and the last
// set read stand for the file as it is, so an unchanged file (or a missing one, which would otherwise be looked
// for and the default set built each time) costs no look at all.
class FileShortcutSource final : public core::ShortcutSource {
public:
  explicit FileShortcutSource(Result<std::filesystem::path> path) : path_(std::move(path)) {
    // The watch starts before the first read. Without a path there is none, and stamp() gives
    // nothing while load() returns the path's error.
    if (path_)
      watch_ = platform::watch_file_changes(*path_);
  }

  std::optional<std::uint64_t> stamp() override {
    if (!path_)
      return std::nullopt;
    // Taken before the file is looked at, so that a write during the look is left for a later call
    // to notice.
    take_notices();
    if (stamp_ && stamp_->generation == generation_)
      return stamp_->stamp;
    const auto metadata = platform::file_metadata(*path_);
    // Two levels of none: an empty stamp_ means the file was not looked at yet, an empty stamp
    // inside it means no metadata could be read. The second is cached too.
    stamp_ = Stamp{metadata ? std::optional<std::uint64_t>(metadata->last_write_time) : std::nullopt, generation_};
    return stamp_->stamp;
  }

  Result<records::Shortcuts> load(std::string_view squeeze_action, std::string_view double_tap_action) override {
    if (!path_)
      return std::unexpected(path_.error());
    take_notices();
    // The two actions are part of the key because the loader takes them as well: the same file
    // with another squeeze action is loaded again.
    if (loaded_ && loaded_->generation == generation_ && loaded_->squeeze_action == squeeze_action &&
        loaded_->double_tap_action == double_tap_action)
      return loaded_->shortcuts;
    auto shortcuts = shell::load_shortcuts_at(*path_, squeeze_action, double_tap_action, false);
    // A failed read is not kept: the next call reads again.
    if (shortcuts)
      loaded_ = Loaded{std::string(squeeze_action), std::string(double_tap_action), *shortcuts, generation_};
    else
      loaded_.reset();
    return shortcuts;
  }

  // True exactly when load() with these actions would return its kept set, so a caller can skip
  // the load; the file itself is not read here.
  bool same_as_last_load(std::string_view squeeze_action, std::string_view double_tap_action) override {
    if (!path_)
      return false;
    take_notices();
    return loaded_ && loaded_->generation == generation_ && loaded_->squeeze_action == squeeze_action &&
           loaded_->double_tap_action == double_tap_action;
  }

  records::Shortcuts default_shortcuts(std::string_view squeeze_action, std::string_view double_tap_action) override {
    return shell::default_shortcuts(squeeze_action, double_tap_action);
  }

private:
  struct Stamp {
    std::optional<std::uint64_t> stamp;
    std::uint64_t generation;
  };
  struct Loaded {
    std::string squeeze_action;
    std::string double_tap_action;
    records::Shortcuts shortcuts;
    std::uint64_t generation;
  };

  // Any notice (or a watch that cannot tell) makes what was seen before stale.
  void take_notices() {
    // Without a watch every call raises the generation, say from 4 to 5, so nothing kept at 4
    // matches and the file is read again.
    if (!watch_ || watch_->changed())
      ++generation_;
  }

  Result<std::filesystem::path> path_;
  std::unique_ptr<platform::FileChangeWatch> watch_;
  // A counter rather than a flag, because two caches depend on it: a notice taken in stamp() also
  // makes the set kept by load() stale.
  std::uint64_t generation_ = 0;
  std::optional<Stamp> stamp_;
  std::optional<Loaded> loaded_;
};

class DesktopForeground final : public core::ForegroundDetector {
public:
  std::optional<core::ForegroundApp> foreground_app() override {
    auto app = shell::foreground_app();
    if (!app)
      return std::nullopt;
    return core::ForegroundApp{std::move(app->exe), app->window};
  }

  // Gives the window alone, without looking up its application.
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
    // Any gesture other than a double tap is matched as a squeeze.
    const auto kind = gesture == core::PencilGesture::double_tap ? shell::Gesture::double_tap : shell::Gesture::squeeze;
    // The title is passed as a callable, so it is read only if the matcher asks for it. The window
    // is captured by value.
    const auto answer = shell::resolve_gesture_binding(
        state_, kind, shortcuts, app.exe, [window = app.window] { return platform::window_title(window); });
    if (const auto* chord = std::get_if<shell::SendChord>(&answer))
      return *chord->chord;
    // std::get throws if the answer is neither a chord nor an action, so a new kind of answer
    // needs its own branch before this line.
    return std::get<shell::RunAction>(answer).action;
  }

  // Starts over with a fresh match state, so earlier gestures no longer affect the next one.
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
