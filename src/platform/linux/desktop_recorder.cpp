/*
 * Simulates how a Windows desktop answers injected input, and keeps a record of that input in
 * memory and, if asked, in a log file. A typical call takes the mutex, lets a scripted result step
 * in, records the input and then changes the cursor or key state. The private helpers expect the
 * caller to hold the mutex, which is not recursive, so they must not call the public methods.
 * Running the keyboard hooks is the exception: it takes the mutex itself and must be entered
 * without it. Log lines gather in one buffer, which is written after each record or, inside a
 * batch, at the outermost close.
 */
#include "platform/linux/desktop_recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "platform/desktop_input_flags.hpp"

namespace tessaline::platform {
namespace {

// Takes 64-bit input so callers can add without overflow. std::clamp needs low <= high, so an
// empty range collapses to low: a clip at x 100 with width 0 has its last pixel at 99, and the
// result is 100.
std::int32_t clamp_to(std::int64_t value, std::int32_t low, std::int32_t high) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, std::max(low, high)));
}

// The last coordinate inside the span, not one past it: start 0 and size 1920 give 1919. The sum
// is made in 64 bits and capped at the largest 32-bit value.
std::int32_t last_of(std::int32_t start, std::int32_t size) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{start} + size - 1, std::numeric_limits<std::int32_t>::max()));
}

// For a screen at x -1920 with width 3840 this gives x 0.
DesktopPoint center_of(DesktopRect rect) {
  return {static_cast<std::int32_t>(rect.x + std::int64_t{rect.width} / 2),
          static_cast<std::int32_t>(rect.y + std::int64_t{rect.height} / 2)};
}

// Windows sends the Alt keys as system keys.
std::uint64_t key_message(std::uint16_t vk, bool down) {
  // The generic, left and right Alt codes. Releasing 0xA4 therefore gives wm_syskeyup, not
  // wm_keyup.
  const bool system = vk == 0x12 || vk == 0xA4 || vk == 0xA5;
  if (system)
    return down ? wm_syskeydown : wm_syskeyup;
  return down ? wm_keydown : wm_keyup;
}

// The whole of `bytes`, however many calls the descriptor takes for it; false once one fails.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal interrupted the call before it wrote anything, so the same bytes are tried again.
      if (errno == EINTR)
        continue;
      // Earlier rounds may already have put part of the bytes in the file.
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace

DesktopOptions desktop_options_from_environment() {
  DesktopOptions options;
  // A variable that is set but empty counts as unset, and no log is opened.
  if (const char* path = std::getenv("TESSALINE_INJECT_LOG"); path != nullptr && *path != '\0') {
    options.inject_log = std::filesystem::path(path);
  }
  return options;
}

Desktop::Desktop(DesktopOptions options) : options_(std::move(options)) {
  // Has to come before the centering, so that the cursor starts in the middle of the reported
  // screen and not of the default one.
  refresh_virtual_screen();
  cursor_ = center_of(options_.virtual_screen);
  if (options_.inject_log) {
    // Opened once for appending: each write lands at the end of the file as one piece, with no stream buffer
    // between the line and the system.
    log_fd_ = ::open(options_.inject_log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    // A log that cannot be opened does not stop the desktop: inputs are still applied and kept in
    // memory.
    if (log_fd_ < 0) {
      log_failed_ = true;
      std::cerr << "[inject] cannot open injection log " << options_.inject_log->string() << "\n";
    }
  }
}

Desktop::~Desktop() {
  // Lines of a batch that is still open are waiting in the buffer and must go out before the
  // descriptor closes.
  write_log_lines();
  if (log_fd_ >= 0)
    ::close(log_fd_);
}

void Desktop::record(const InjectionRecord& entry) {
  // A receiver runs for hours of drawing: it keeps only the latest inputs, the log file holds every one. Once the
  // window is full the newest input takes the oldest one's place, so keeping a record allocates nothing.
  if (!options_.record_window || records_.size() < *options_.record_window) {
    // Without a window the vector grows with every input.
    records_.push_back(entry);
  } else if (!records_.empty()) {
    // With a window of 3 holding A B C, input D replaces A and the oldest index becomes 1, where B
    // sits. A window of 0 keeps nothing, because the vector stays empty and neither branch runs.
    records_[oldest_record_] = entry;
    oldest_record_ = (oldest_record_ + 1) % records_.size();
  }
  if (log_fd_ >= 0 && !log_failed_) {
    append_injection_log_line(log_lines_, entry);
    log_lines_.push_back('\n');
    if (open_batches_ == 0)
      write_log_lines();
  }
}

// Whole lines only, so a test reading the file while the receiver runs never sees half of one.
void Desktop::write_log_lines() {
  if (log_lines_.empty())
    return;
  // The first failure ends logging for the life of the desktop, so the message appears once.
  if (log_fd_ >= 0 && !log_failed_ && !write_all(log_fd_, log_lines_)) {
    log_failed_ = true;
    std::cerr << "[inject] writing the injection log failed; it stays incomplete\n";
  }
  // Cleared after a failure too; from then on record() adds no more lines.
  log_lines_.clear();
}

void Desktop::open_injection_batch() {
  std::lock_guard hold(mutex_);
  // Only the step from 0 to 1 starts a fresh screen lookup; nested batches share the outer one's.
  if (open_batches_++ == 0)
    screen_fresh_in_batch_ = false;
}

void Desktop::close_injection_batch() {
  std::lock_guard hold(mutex_);
  // A close without an open is ignored. Decrementing the unsigned count at 0 would wrap it and
  // leave the desktop in a batch.
  if (open_batches_ == 0)
    return;
  if (--open_batches_ == 0) {
    screen_fresh_in_batch_ = false;
    write_log_lines();
  }
}

// Applies the screen first and the clip second, so the clip has the last word. On a 1920 wide
// screen at 0 with a clip at x 100 of width 200, x 5000 becomes 1919 and then 299.
DesktopPoint Desktop::confine(DesktopPoint point) const {
  const auto& screen = options_.virtual_screen;
  DesktopPoint out{clamp_to(point.x, screen.x, last_of(screen.x, screen.width)),
                   clamp_to(point.y, screen.y, last_of(screen.y, screen.height))};
  if (clip_) {
    out.x = clamp_to(out.x, clip_->x, last_of(clip_->x, clip_->width));
    out.y = clamp_to(out.y, clip_->y, last_of(clip_->y, clip_->height));
  }
  return out;
}

void Desktop::refresh_virtual_screen() {
  if (!options_.virtual_screen_source)
    return;
  // A batch is one sample's commands, microseconds long, and asks for the screen up to five times (the cursor read
  // before and after the pen's follow-up move, the move itself); a display change lands at the next batch.
  if (open_batches_ > 0) {
    if (screen_fresh_in_batch_)
      return;
    // Set before the source is asked, so a source that answers nothing is not asked again in this
    // batch either.
    screen_fresh_in_batch_ = true;
  }
  // The source runs while the callers hold the mutex, so it must not call back into this desktop.
  auto screen = options_.virtual_screen_source();
  // No answer keeps the last known screen.
  if (!screen || *screen == options_.virtual_screen)
    return;
  options_.virtual_screen = *screen;
  cursor_ = confine(cursor_); // a display that went away takes the cursor back onto the desktop
}

DesktopResult<std::uint64_t> Desktop::create_pen_device() {
  std::lock_guard hold(mutex_);
  // A scripted failure is used up before an id is taken, so failed creations leave no gap in the
  // ids.
  if (!script_.pen_create_failures.empty()) {
    auto failure = std::move(script_.pen_create_failures.front());
    script_.pen_create_failures.pop_front();
    return std::unexpected(std::move(failure));
  }
  // Ids count up from 1 and are not handed out again, so a stale id cannot reach a newer device.
  const auto id = next_pen_device_++;
  pen_devices_.insert(id);
  return id;
}

DesktopResult<void> Desktop::inject_pen(std::uint64_t device, const PenFrame& frame) {
  std::lock_guard hold(mutex_);
  // Checked ahead of the script, so a call on a destroyed device does not use up a scripted
  // failure.
  if (!pen_devices_.contains(device)) {
    return std::unexpected(DesktopError{E_HANDLE, "The handle is invalid. (0x80070006)"});
  }
  if (!script_.pen_inject_failures.empty()) {
    auto failure = std::move(script_.pen_inject_failures.front());
    script_.pen_inject_failures.pop_front();
    return std::unexpected(std::move(failure));
  }
  // A pen frame is only recorded; it does not move the cursor.
  record(frame);
  return {};
}

void Desktop::destroy_pen_device(std::uint64_t device) {
  std::lock_guard hold(mutex_);
  pen_devices_.erase(device);
}

void Desktop::apply_mouse(const MouseInput& input) {
  // Button and wheel inputs without the move flag change nothing here, though send_mouse has
  // recorded them.
  if ((input.flags & MOUSEEVENTF_MOVE) == 0)
    return;
  if ((input.flags & MOUSEEVENTF_ABSOLUTE) != 0) {
    // 0..65535 spans the virtual screen (we treat the primary monitor the same without VIRTUALDESK).
    const auto& screen = options_.virtual_screen;
    // On a 1920 wide screen at 0, dx 32768 gives 960 and dx 65535 gives 1919. The product is made
    // in 64 bits because it can exceed 32.
    const auto x = screen.x + (std::int64_t{input.dx} * screen.width) / 65536;
    const auto y = screen.y + (std::int64_t{input.dy} * screen.height) / 65536;
    cursor_ =
        confine({clamp_to(x, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()),
                 clamp_to(y, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())});
  } else {
    // Counts are added one to one, with no acceleration, to the cursor the previous input left, so
    // several moves in one call add up.
    cursor_ = confine({clamp_to(std::int64_t{cursor_.x} + input.dx, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()),
                       clamp_to(std::int64_t{cursor_.y} + input.dy, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max())});
  }
}

InsertResult Desktop::admit(std::size_t count) {
  InsertResult result{static_cast<std::uint32_t>(count), ERROR_SUCCESS};
  // An elevated foreground window refuses input from a process of lower privilege (UIPI).
  if (foreground_elevated_)
    result = {0, ERROR_ACCESS_DENIED};
  // A scripted result also replaces the refusal for an elevated window.
  if (!script_.send_input_results.empty()) {
    result = script_.send_input_results.front();
    script_.send_input_results.pop_front();
    // The callers index the span up to this number, so it must not exceed the count they passed.
    result.inserted = std::min<std::uint32_t>(result.inserted, static_cast<std::uint32_t>(count));
  }
  return result;
}

InsertResult Desktop::send_mouse(std::span<const MouseInput> inputs) {
  std::lock_guard hold(mutex_);
  refresh_virtual_screen();
  const auto result = admit(inputs.size());
  // Inputs past the admitted number are neither recorded nor applied.
  for (std::uint32_t i = 0; i < result.inserted; ++i) {
    record(inputs[i]);
    apply_mouse(inputs[i]);
  }
  return result;
}

// Works in two passes: the first records the inputs and sets the key state under the lock, the
// second runs the hooks without it. A hook that asks for the key state thus sees it as it stands
// after the whole call.
InsertResult Desktop::send_keys(std::span<const KeyInput> inputs) {
  InsertResult result;
  {
    std::lock_guard hold(mutex_);
    result = admit(inputs.size());
    for (std::uint32_t i = 0; i < result.inserted; ++i) {
      const auto& input = inputs[i];
      record(input);
      // Injected keys change the asynchronous key state as typed ones do (scan-code input names no virtual key).
      if (input.vk != 0 && (input.flags & KEYEVENTF_SCANCODE) == 0) {
        if ((input.flags & KEYEVENTF_KEYUP) != 0) {
          held_keys_.erase(input.vk);
        } else {
          held_keys_.insert(input.vk);
        }
      }
    }
  }
  // The hooks run outside the lock: a hook procedure may itself ask the desktop for the key state.
  for (std::uint32_t i = 0; i < result.inserted; ++i) {
    const auto& input = inputs[i];
    const bool up = (input.flags & KEYEVENTF_KEYUP) != 0;
    // The injected flag lets a hook tell these events from typed ones, which press_key sends
    // without it.
    const std::uint32_t flags =
        llkhf_injected | ((input.flags & KEYEVENTF_EXTENDEDKEY) != 0 ? llkhf_extended : 0) | (up ? llkhf_up : 0);
    const LowLevelKeyEvent event{input.vk, input.scan, flags, input.extra_info};
    const auto message = key_message(input.vk, (input.flags & KEYEVENTF_KEYUP) == 0);
    if (run_keyboard_hooks(message, event)) {
      // The lock is taken again for each delivered key, because the hooks had to run without it.
      std::lock_guard hold(mutex_);
      delivered_keys_.push_back({message, event});
    }
  }
  return result;
}

void Desktop::press_key(std::uint16_t vk, bool down, std::optional<std::uint32_t> scan, bool extended) {
  const std::uint32_t flags = (extended ? llkhf_extended : 0) | (down ? 0 : llkhf_up);
  const LowLevelKeyEvent event{vk, scan.value_or(us_layout_scan_code(vk)), flags, 0};
  const auto message = key_message(vk, down);
  // A swallowed key leaves both the key state and the delivered list as they were. Typed keys do
  // not pass through record(), so the injection log does not show them.
  if (!run_keyboard_hooks(message, event))
    return;
  std::lock_guard hold(mutex_);
  if (down) {
    held_keys_.insert(vk);
  } else {
    held_keys_.erase(vk);
  }
  delivered_keys_.push_back({message, event});
}

std::vector<DeliveredKey> Desktop::delivered_keys() {
  std::lock_guard hold(mutex_);
  return delivered_keys_;
}

std::uint64_t Desktop::add_keyboard_hook(KeyboardHookDelivery delivery) {
  std::lock_guard hold(mutex_);
  const auto id = next_keyboard_hook_++;
  // Shared ownership lets a running delivery keep its hook alive even if the hook is removed
  // meanwhile.
  keyboard_hooks_.emplace_back(id, std::make_shared<KeyboardHookDelivery>(std::move(delivery)));
  return id;
}

void Desktop::remove_keyboard_hook(std::uint64_t id) {
  // An event already on its way may still reach the hook after this returns, since deliveries work
  // on a copy of the list.
  std::lock_guard hold(mutex_);
  std::erase_if(keyboard_hooks_, [id](const auto& hook) { return hook.first == id; });
}

bool Desktop::run_keyboard_hooks(std::uint64_t message, const LowLevelKeyEvent& event) {
  std::vector<std::shared_ptr<KeyboardHookDelivery>> hooks;
  {
    // Copies the list under the lock and calls the hooks after releasing it, so a hook may add or
    // remove hooks. Reverse order puts the newest first, and the first one to swallow hides the
    // event from the older ones.
    std::lock_guard hold(mutex_);
    for (auto it = keyboard_hooks_.rbegin(); it != keyboard_hooks_.rend(); ++it)
      hooks.push_back(it->second);
  }
  for (const auto& hook : hooks)
    if ((*hook)(message, event) == HookAnswer::Swallow)
      return false;
  return true;
}

DesktopResult<DesktopPoint> Desktop::cursor_position() {
  std::lock_guard hold(mutex_);
  refresh_virtual_screen();
  if (!script_.cursor_read_failures.empty()) {
    auto failure = std::move(script_.cursor_read_failures.front());
    script_.cursor_read_failures.pop_front();
    return std::unexpected(std::move(failure));
  }
  return cursor_;
}

CursorSetOutcome Desktop::set_cursor_position(DesktopPoint point) {
  std::lock_guard hold(mutex_);
  refresh_virtual_screen();
  // A scripted outcome stands in for the whole call: nothing is recorded and the cursor stays.
  if (!script_.cursor_set_results.empty()) {
    auto outcome = std::move(script_.cursor_set_results.front());
    script_.cursor_set_results.pop_front();
    return outcome;
  }
  // The record holds the point that was asked for, which can differ from where the cursor ends up.
  record(CursorRecord{point});
  // Like Windows, the cursor lands inside the clip rectangle rather than where it was asked to go.
  cursor_ = confine(point);
  return {{}, ERROR_SUCCESS};
}

void Desktop::clip_cursor(std::optional<DesktopRect> rect) {
  std::lock_guard hold(mutex_);
  clip_ = rect;
  // A new clip pulls the cursor inside at once, without waiting for the next move.
  cursor_ = confine(cursor_);
}

bool Desktop::key_held(std::uint16_t vk) {
  std::lock_guard hold(mutex_);
  return held_keys_.contains(vk);
}

DesktopRect Desktop::virtual_screen() {
  std::lock_guard hold(mutex_);
  refresh_virtual_screen();
  return options_.virtual_screen;
}

std::uint32_t Desktop::foreground_process_id() {
  std::lock_guard hold(mutex_);
  return foreground_pid_;
}

DpiAwarenessContext Desktop::dpi_context() {
  std::lock_guard hold(mutex_);
  return options_.dpi_context;
}

DesktopResult<void> Desktop::set_dpi_context(DpiAwarenessContext context) {
  std::lock_guard hold(mutex_);
  if (!script_.dpi_set_failures.empty()) {
    auto failure = std::move(script_.dpi_set_failures.front());
    script_.dpi_set_failures.pop_front();
    return std::unexpected(std::move(failure));
  }
  // As on Windows, a process's awareness is set once; later attempts are refused.
  if (dpi_set_ || options_.dpi_context != DpiAwarenessContext::Unaware) {
    // A desktop whose options start with a context other than Unaware refuses even the first
    // attempt.
    return std::unexpected(DesktopError{ERROR_ACCESS_DENIED, "Access is denied. (0x80070005)"});
  }
  if (context == DpiAwarenessContext::Invalid) {
    // This refusal does not use up the one allowed change; a valid attempt can still follow.
    return std::unexpected(DesktopError{ERROR_INVALID_PARAMETER, "The parameter is incorrect. (0x80070057)"});
  }
  // Needed beside the context itself: setting Unaware leaves the value unchanged but still counts
  // as the one change.
  dpi_set_ = true;
  options_.dpi_context = context;
  return {};
}

void Desktop::set_virtual_screen(DesktopRect rect) {
  std::lock_guard hold(mutex_);
  // Lasts only while no source is set or the source gives no answer; otherwise the next lookup
  // outside a batch replaces it.
  options_.virtual_screen = rect;
  cursor_ = confine(cursor_);
}

void Desktop::place_cursor(DesktopPoint point) {
  std::lock_guard hold(mutex_);
  cursor_ = confine(point);
}

// Changes only the key state: no hook runs and nothing is added to the delivered keys.
void Desktop::hold_key(std::uint16_t vk, bool held) {
  std::lock_guard hold(mutex_);
  if (held) {
    held_keys_.insert(vk);
  } else {
    held_keys_.erase(vk);
  }
}

void Desktop::set_foreground(std::uint32_t process_id, bool elevated) {
  std::lock_guard hold(mutex_);
  foreground_pid_ = process_id;
  foreground_elevated_ = elevated;
}

std::vector<InjectionRecord> Desktop::records() {
  std::lock_guard hold(mutex_);
  std::vector<InjectionRecord> in_order;
  in_order.reserve(records_.size());
  // Copies from the oldest entry to the end, then from the start up to the oldest. A ring of D B C
  // with oldest index 1 comes out as B C D; before the ring wraps the index is 0 and the second
  // copy is empty.
  const auto oldest = records_.begin() + static_cast<std::ptrdiff_t>(oldest_record_);
  in_order.insert(in_order.end(), oldest, records_.end());
  in_order.insert(in_order.end(), records_.begin(), oldest);
  return in_order;
}

std::optional<DesktopRect> Desktop::cursor_clip() {
  std::lock_guard hold(mutex_);
  return clip_;
}

std::size_t Desktop::live_pen_devices() {
  std::lock_guard hold(mutex_);
  return pen_devices_.size();
}

} // namespace tessaline::platform
