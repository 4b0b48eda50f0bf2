#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <spdlog/logger.h>

#include "injector/injector_command.hpp"
#include "injector/injector_facilities.hpp"
#include "injector/mapping.hpp"
#include "injector/mouse_coordinates.hpp"
#include "injector/pen_injector.hpp"
#include "platform/desktop_types.hpp"
#include "support/clock.hpp"
#include "support/mutex.hpp"

namespace tessaline::injector {

// Carries out injector commands on the desktop: pen frames through the synthetic pen, cursor moves verified
// with the cursor position, clicks, wheel turns and keystrokes. Runs on the coordinator's input thread; the
// mouse-button state and the pen device sit behind their own locks, so the coordinator's cleanup may release from
// elsewhere. The cursor-check marks (the 5-second windows of the pre-check and of the missed-target warning) are
// kept unlocked for the input thread alone: one Injector per process, commands executed on that thread.
class Injector {
public:
  Injector(InjectorFacilities facilities, const Clock& clock, std::shared_ptr<spdlog::logger> log);

  // One command. While a button-up is owed every command but ReleasePenDevice is dropped.
  void execute_command(const InjectorCommand& command);
  // Each command of a list in order, up to the first of kind None.
  void execute_commands(std::span<const InjectorCommand> commands);

  // Moves the cursor onto a pixel; true when it is there afterwards.
  bool move_mouse(ScreenPoint target);
  // The cursor position, or nothing (logged) when it cannot be read.
  std::optional<ScreenPoint> read_cursor();
  // One SendInput call; returns how many inputs were inserted (a short count is logged with the label).
  std::uint32_t send_input(std::span<const platform::MouseInput> inputs, std::string_view label);
  std::uint32_t send_input(std::span<const platform::KeyInput> inputs, std::string_view label);

  bool is_release_pending();
  // Sends the owed or held button-up; true when nothing is left to release.
  bool release_mouse_button();

  void send_keystroke(std::uint16_t key_kind, std::uint16_t key_code, std::uint8_t modifiers);

  PenInjector& pen() { return pen_; }
  MouseButtonState mouse_button_state();

private:
  void inject_pen_and_follow(const InjectorCommand& command, std::uint32_t pointer_flags, bool contact_values);
  // `cursor_before` is a position read just before, which then serves as the pre-check's read.
  bool move_mouse(ScreenPoint target, const std::optional<ScreenPoint>* cursor_before);
  void barrel_click(ScreenPoint point);
  void left_down(ScreenPoint point);
  void release_held(MouseButtonState& state);
  void click(std::uint32_t down_flag, std::uint32_t up_flag, std::string_view label);
  void send_mouse_flag(std::uint32_t flag, std::string_view label, MouseButtonState& state);
  void log_short_insert(std::string_view label, std::uint32_t inserted, std::size_t requested,
                        std::uint32_t last_error);

  InjectorFacilities desktop_;
  const Clock& clock_;
  std::shared_ptr<spdlog::logger> log_;
  PenInjector pen_;
  Mutex<MouseButtonState> buttons_;
  // When the last successful move opened a 5-second window without pre-checks, and when the last missed-target
  // warning was written (cleared by the next success).
  std::optional<std::chrono::steady_clock::time_point> precheck_mark_;
  std::optional<std::chrono::steady_clock::time_point> missed_warning_mark_;
};

} // namespace tessaline::injector
