#pragma once

#include <filesystem>
#include <memory>

#include "app/core/desktop_shell_services.hpp"
#include "app/core/shortcut_tracker.hpp"
#include "support/result.hpp"

// The desktop shell's Pencil shortcuts, foreground detection and scenario matching behind the coordinator's
// interfaces for them.
namespace tessaline::startup {

// pencil-shortcuts.json at `path` (or the reason it has no place), read with the shell's loader and never written;
// the default set comes from the built-in catalog.
std::unique_ptr<core::ShortcutSource> pencil_shortcut_source(Result<std::filesystem::path> path);

// The application in front as the desktop's foreground window shows it.
std::unique_ptr<core::ForegroundDetector> desktop_foreground();

// The shell's scenario matcher with its match state; a browser's title is read from the application's window.
std::unique_ptr<core::GestureMatcher> scenario_gesture_matcher();

} // namespace tessaline::startup
