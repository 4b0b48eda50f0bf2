/*
 * Turns injector commands into pen frames, mouse inputs and keystrokes. A list runs inside one
 * batch, and each command passes a gate that drops it while a button-up is owed, then goes by kind
 * to the pen, the cursor or the button helpers. The button state goes from None to LeftHeld or
 * ReleasePending and returns to None once the up is inserted. Its lock is taken by the outer
 * methods, while `release_held` and `send_mouse_flag` get the locked state by reference. Cursor
 * moves are judged by reading the position back, not by what the send reported.
 */
#include "injector/injector_executor.hpp"

#include <array>

#include <fmt/format.h>

#include "injector/key_chord.hpp"
#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {

using namespace tessaline::platform;

namespace {

// Used for both cursor marks in `move_mouse`. The comparison there is >=, so a check is due again
// at exactly five seconds.
constexpr auto kCheckWindow = std::chrono::seconds(5);

constexpr std::uint32_t kPenDownFlags =
    POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT | POINTER_FLAG_PRIMARY | POINTER_FLAG_DOWN; // 0x12006
constexpr std::uint32_t kPenMoveFlags =
    POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT | POINTER_FLAG_PRIMARY | POINTER_FLAG_UPDATE;             // 0x22006
// Still in range but no longer in contact: the pen lifts into a hover, and going out of range
// takes the separate leave frame.
constexpr std::uint32_t kPenUpFlags = POINTER_FLAG_INRANGE | POINTER_FLAG_PRIMARY | POINTER_FLAG_UP;        // 0x42002
constexpr std::uint32_t kPenHoverFlags = POINTER_FLAG_INRANGE | POINTER_FLAG_PRIMARY | POINTER_FLAG_UPDATE; // 0x22002
constexpr std::uint32_t kPenLeaveFlags = POINTER_FLAG_UPDATE;                                               // 0x20000
// The pen-down flags with the second button added: 0x12006 | 0x20 = 0x12026.
constexpr std::uint32_t kBarrelDownFlags = kPenDownFlags | POINTER_FLAG_SECONDBUTTON;                       // 0x12026

constexpr const char* kButtonLock = "mouse button state";

// The values of the command's kind; a command put together by hand without them reads as zeros, never as another
// kind's values.
template <typename Values> Values values_of(const InjectorCommand& command) {
  const auto* values = std::get_if<Values>(&command.values);
  return values != nullptr ? *values : Values{};
}

ScreenPoint point_of(const InjectorCommand& command) {
  const auto pixel = values_of<PixelValues>(command);
  return {pixel.x, pixel.y};
}

} // namespace

// `pen_` is built from objects that `desktop_` owns, so `desktop_` and `log_` must stay declared
// before `pen_`, and the pens and screen facilities must not be null. The clock is kept by
// reference and has to outlive the injector.
Injector::Injector(InjectorFacilities facilities, const Clock& clock, std::shared_ptr<spdlog::logger> log)
    : desktop_(std::move(facilities)), clock_(clock), log_(std::move(log)),
      pen_(*desktop_.pens, *desktop_.screen, log_) {}

void Injector::execute_commands(std::span<const InjectorCommand> commands) {
  // A sample's pen frame and the cursor move after it reach the desktop's observers together.
  const platform::InjectionBatchScope batch(*desktop_.batch);
  for (const auto& command : commands) {
    if (command.kind == CommandKind::None)
      break;
    execute_command(command);
  }
}

void Injector::execute_command(const InjectorCommand& command) {
  // Release and MoveAndRelease are dropped here as well, so an owed up is retried through
  // `release_mouse_button`. The check gives its lock back before the switch, because the button
  // cases take it again.
  if (command.kind != CommandKind::ReleasePenDevice && is_release_pending())
    return;
  switch (command.kind) {
  case CommandKind::EnsurePenDevice:
    pen_.ensure_pen_device();
    break;
  case CommandKind::ReleasePenDevice:
    pen_.release_pen_device();
    break;
  case CommandKind::PenDown:
    inject_pen_and_follow(command, kPenDownFlags, true);
    break;
  case CommandKind::PenUp:
    inject_pen_and_follow(command, kPenUpFlags, true);
    break;
  case CommandKind::PenMove:
    inject_pen_and_follow(command, kPenMoveFlags, true);
    break;
  case CommandKind::PenHover:
    inject_pen_and_follow(command, kPenHoverFlags, false);
    break;
  case CommandKind::PenLeave: {
    const auto point = point_of(command);
    // The cursor does not follow this frame, unlike those for down, move, up and hover.
    pen_.inject_pen(point.x, point.y, 0.0F, 0, 0, kPenLeaveFlags, PEN_FLAG_NONE, POINTER_CHANGE_NONE);
    break;
  }
  case CommandKind::MouseMove:
    move_mouse(point_of(command));
    break;
  case CommandKind::LeftDown:
    left_down(point_of(command));
    break;
  case CommandKind::MoveAndRelease:
  case CommandKind::Release: {
    // Held across both the move and the button-up, so a release from another thread cannot slip in
    // between. `move_mouse` and `release_held` take no button lock themselves.
    auto state = buttons_.lock(kButtonLock);
    if (!state) {
      log_->error(fmt::format("[inject] {}", state.error().message));
      break;
    }
    // With nothing to release, MoveAndRelease does not move the cursor either.
    if ((*state)->phase == MouseButtonPhase::None)
      break;
    // The result is ignored on purpose of the release: a cursor that missed its target must not
    // leave the button down.
    if (command.kind == CommandKind::MoveAndRelease)
      move_mouse(point_of(command));
    release_held(**state);
    break;
  }
  case CommandKind::LeftClick:
    click(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, "finger-tap");
    break;
  case CommandKind::Wheel: {
    // The delta goes out signed and unscaled; 120 is one notch, and smaller amounts are passed on
    // as they are.
    const MouseInput wheel{.dx = 0,
                           .dy = 0,
                           .mouse_data = values_of<WheelValues>(command).delta,
                           .flags = MOUSEEVENTF_WHEEL,
                           .time = 0,
                           .extra_info = 0};
    send_input(std::span(&wheel, 1), "finger-scroll");
    break;
  }
  case CommandKind::BarrelClick:
    barrel_click(point_of(command));
    break;
  case CommandKind::MiddleClick:
    // The pen device goes before the mouse takes over, the same order as the fallback in
    // `barrel_click`.
    pen_.release_pen_device();
    move_mouse(point_of(command));
    click(MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, "mouse-click");
    break;
  case CommandKind::ShortcutKey: {
    const auto key = values_of<ShortcutKeyValues>(command);
    // An index outside the shortcut table sends nothing.
    if (const auto vk = shortcut_key_vk(key.key_index))
      send_keystroke(KEY_KIND_VIRTUAL, *vk, key.modifiers);
    break;
  }
  case CommandKind::KeyChord: {
    const auto chord = values_of<KeyChordValues>(command);
    send_keystroke(chord.key_kind, chord.key_code, chord.modifiers);
    break;
  }
  case CommandKind::BindingPlaceholder:
  case CommandKind::None:
    break;
  }
}

// `contact_values` must match the command's kind: true for PenDown, PenUp and PenMove, false for
// PenHover. A wrong choice would read zeros and aim at pixel 0, 0. If the pen frame is not
// accepted, the cursor stays where it is.
void Injector::inject_pen_and_follow(const InjectorCommand& command, std::uint32_t pointer_flags, bool contact_values) {
  PenContactValues values;
  if (contact_values) {
    values = pen_contact_values(command);
  } else { // hover: no pressure
    const auto hover = values_of<PenHoverValues>(command);
    values = {0.0F, hover.tilt_x, hover.tilt_y, hover.x, hover.y};
  }
  if (!pen_.inject_pen(values.x, values.y, values.pressure, values.tilt_x, values.tilt_y, pointer_flags, PEN_FLAG_NONE,
                       POINTER_CHANGE_NONE)) {
    return;
  }
  // The system cursor follows the pen, so mouse-driven parts of the desktop see it where the pen is.
  const ScreenPoint target{values.x, values.y};
  const auto cursor = read_cursor();
  // An unreadable cursor is an empty optional, which differs from any target, so the move is still
  // made. Passing the reading along saves `move_mouse` a second read for its pre-check.
  if (cursor != target)
    move_mouse(target, &cursor);
}

void Injector::barrel_click(ScreenPoint point) {
  // The up frame is sent only if the down was accepted; a failure of either one leads to the mouse
  // fallback.
  const bool clicked =
      pen_.inject_pen(point.x, point.y, 0.0F, 0, 0, kBarrelDownFlags, PEN_FLAG_BARREL,
                      POINTER_CHANGE_SECONDBUTTON_DOWN) &&
      pen_.inject_pen(point.x, point.y, 0.0F, 0, 0, kPenUpFlags, PEN_FLAG_NONE, POINTER_CHANGE_SECONDBUTTON_UP);
  if (clicked)
    return;
  // Some targets refuse pen input; a right click at the same place does what the barrel button means.
  pen_.release_pen_device();
  move_mouse(point);
  click(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, "mouse-click");
}

// Keeps the button lock from the phase check to the state change, so no other thread can press or
// release in between. A press while a button is held or owed is ignored.
void Injector::left_down(ScreenPoint point) {
  auto state = buttons_.lock(kButtonLock);
  if (!state) {
    log_->error(fmt::format("[inject] {}", state.error().message));
    return;
  }
  if ((*state)->phase != MouseButtonPhase::None)
    return;
  // No press unless the cursor was seen on the target, since the button would otherwise go down on
  // whatever lies under it.
  if (!move_mouse(point))
    return;
  const MouseInput down{.dx = 0, .dy = 0, .mouse_data = 0, .flags = MOUSEEVENTF_LEFTDOWN, .time = 0, .extra_info = 0};
  // LeftHeld is recorded only for a down that was inserted, so a failed press leaves no up to
  // send.
  if (send_input(std::span(&down, 1), "left-down") == 1)
    **state = {MouseButtonPhase::LeftHeld, 0};
}

// The caller must hold the button lock, as `state` is the guarded value. A failed up is remembered
// with its own flag: if MOUSEEVENTF_MIDDLEUP is not inserted, the state becomes ReleasePending
// with that flag, and a retry sends the same one.
void Injector::send_mouse_flag(std::uint32_t flag, std::string_view label, MouseButtonState& state) {
  const MouseInput up{.dx = 0, .dy = 0, .mouse_data = 0, .flags = flag, .time = 0, .extra_info = 0};
  if (send_input(std::span(&up, 1), label) == 1) {
    state = {MouseButtonPhase::None, 0};
  } else {
    state = {MouseButtonPhase::ReleasePending, flag};
  }
}

// Callers rule out phase None first. LeftHeld is stored with flag 0, so its up flag follows from
// the phase; ReleasePending brings its own.
void Injector::release_held(MouseButtonState& state) {
  const std::uint32_t flag = state.phase == MouseButtonPhase::LeftHeld ? MOUSEEVENTF_LEFTUP : state.pending_up_flag;
  send_mouse_flag(flag, "mouse-release", state);
}

// Down and up are sent separately so that each result is known: without a down there is no up to
// owe. The click is dropped if a button is already held or owed.
void Injector::click(std::uint32_t down_flag, std::uint32_t up_flag, std::string_view label) {
  auto state = buttons_.lock(kButtonLock);
  if (!state) {
    log_->error(fmt::format("[inject] {}", state.error().message));
    return;
  }
  if ((*state)->phase != MouseButtonPhase::None)
    return;
  const MouseInput down{.dx = 0, .dy = 0, .mouse_data = 0, .flags = down_flag, .time = 0, .extra_info = 0};
  if (send_input(std::span(&down, 1), label) != 1)
    return;
  // Until the up lands the button counts as owed, so a failed up blocks input until it is retried.
  **state = {MouseButtonPhase::ReleasePending, up_flag};
  send_mouse_flag(up_flag, "mouse-release", **state);
}

// A lock that fails counts as not pending, so commands pass the gate.
bool Injector::is_release_pending() {
  auto state = buttons_.lock(kButtonLock);
  return state && (*state)->phase == MouseButtonPhase::ReleasePending;
}

// False means either that the lock failed or that the up was again not inserted; in the second
// case it stays owed and the call can be repeated.
bool Injector::release_mouse_button() {
  auto state = buttons_.lock(kButtonLock);
  if (!state) {
    log_->error(fmt::format("[inject] {}", state.error().message));
    return false;
  }
  if ((*state)->phase == MouseButtonPhase::None)
    return true;
  release_held(**state);
  return (*state)->phase == MouseButtonPhase::None;
}

MouseButtonState Injector::mouse_button_state() {
  auto state = buttons_.lock(kButtonLock);
  return state ? **state : MouseButtonState{};
}

std::optional<ScreenPoint> Injector::read_cursor() {
  auto position = desktop_.cursor->position();
  if (!position) {
    log_->warn(fmt::format("[inject] GetCursorPos failed: {}", position.error().text));
    return std::nullopt;
  }
  return ScreenPoint{position->x, position->y};
}

bool Injector::move_mouse(ScreenPoint target) { return move_mouse(target, nullptr); }

// Sends an absolute move, reads the cursor back and falls back to `set_position` if it is
// elsewhere. A null `cursor_before` means nobody has read the position yet; a pointer to an empty
// optional means the read was tried and failed, and it is not repeated.
bool Injector::move_mouse(ScreenPoint target, const std::optional<ScreenPoint>* cursor_before) {
  const auto now = clock_.steady_now();
  bool prechecked = false;
  bool precheck_read = false;
  bool precheck_at_target = false;
  // Due on the first move and once the mark is five seconds old: with a mark at 10 s, a move at 14
  // s skips the extra read and one at 15 s makes it.
  if (!precheck_mark_ || now - *precheck_mark_ >= kCheckWindow) {
    prechecked = true;
    const auto before = cursor_before != nullptr ? *cursor_before : read_cursor();
    precheck_read = before.has_value();
    precheck_at_target = before == target;
  }

  const DesktopRect screen = desktop_.screen->read();
  // With a side shorter than two pixels the absolute move is skipped, and `set_position` below has
  // to do the work.
  if (screen.width >= 2 && screen.height >= 2) {
    const MouseInput move{.dx = normalized_absolute(target.x, screen.x, screen.width),
                          .dy = normalized_absolute(target.y, screen.y, screen.height),
                          .mouse_data = 0,
                          .flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE,
                          .time = 0,
                          .extra_info = 0};
    send_input(std::span(&move, 1), "mouse-move");
  }

  bool arrived = read_cursor() == target;
  std::string outcome = "Ok";
  std::uint32_t last_error = ERROR_SUCCESS;
  // At most two tries. A failure with a real error code ends them at once; a failure carrying
  // ERROR_SUCCESS, or a success that did not bring the cursor to the target, gets the second
  // round.
  for (int round = 0; !arrived && round < 2; ++round) {
    auto set = desktop_.cursor->set_position({target.x, target.y});
    last_error = set.last_error;
    outcome = set.result ? std::string("Ok") : set.result.error().text;
    if (!set.result && set.result.error().code != ERROR_SUCCESS)
      break;
    arrived = read_cursor() == target;
  }

  if (!arrived) {
    // Repeated misses warn at most once per window. A success clears the mark, so the next miss
    // after it warns immediately.
    if (!missed_warning_mark_ || now - *missed_warning_mark_ >= kCheckWindow) {
      missed_warning_mark_ = now;
      log_->warn(fmt::format("[inject] cursor missed target after SendInput and SetCursorPos ({}, GetLastError={}), "
                             "foreground pid={}. Check cursor clipping and UIPI. Focus a non-elevated window.",
                             outcome, win32_error_debug(last_error), desktop_.ui_privilege->foreground_process_id()));
    }
    return false;
  }

  const bool missed_before = missed_warning_mark_.has_value();
  missed_warning_mark_.reset();
  // Logged when the move ends a run of misses, or when the pre-check saw the cursor elsewhere and
  // it has now arrived.
  if (missed_before || (prechecked && precheck_read && !precheck_at_target)) {
    log_->info("[inject] GetCursorPos verified cursor at requested position");
  }
  // The mark stays put when the pre-check could not read the cursor or found it already on target,
  // since arriving then shows nothing about the move. From (0, 0) to (5, 7) sets it; from (5, 7)
  // to (5, 7) does not, so the next move checks again. Moves without a pre-check renew it, so a
  // steady stream keeps the window open.
  if (!(prechecked && (!precheck_read || precheck_at_target)))
    precheck_mark_ = now;
  return true;
}

void Injector::log_short_insert(std::string_view label, std::uint32_t inserted, std::size_t requested,
                                std::uint32_t last_error) {
  log_->warn(fmt::format("[inject] SendInput({}) inserted {}/{} events ({}) — a blocked injection is usually UIPI "
                         "(target window runs elevated)",
                         label, inserted, requested, win32_error_debug(last_error)));
}

std::uint32_t Injector::send_input(std::span<const MouseInput> inputs, std::string_view label) {
  const auto result = desktop_.mouse->send(inputs);
  if (result.inserted < inputs.size())
    log_short_insert(label, result.inserted, inputs.size(), result.last_error);
  return result.inserted;
}

std::uint32_t Injector::send_input(std::span<const KeyInput> inputs, std::string_view label) {
  const auto result = desktop_.keys->send(inputs);
  if (result.inserted < inputs.size())
    log_short_insert(label, result.inserted, inputs.size(), result.last_error);
  return result.inserted;
}

// Held keys are looked up while planning, just before sending, and the whole chord goes out in one
// call.
void Injector::send_keystroke(std::uint16_t key_kind, std::uint16_t key_code, std::uint8_t modifiers) {
  const auto inputs = plan_keystroke(key_kind, key_code, modifiers,
                                     [this](std::uint16_t vk) { return desktop_.key_state->is_held(vk); });
  send_input(inputs, "keystroke");
}

} // namespace tessaline::injector
