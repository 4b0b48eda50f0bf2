#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/cursor_control.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_types.hpp"
#include "platform/dpi_awareness.hpp"
#include "platform/key_injector.hpp"
#include "platform/keyboard_hook.hpp"
#include "platform/mouse_injector.hpp"
#include "platform/pen_device.hpp"

namespace tessaline::platform {

// A SetCursorPos call the desktop received.
struct CursorRecord {
  DesktopPoint point;
  bool operator==(const CursorRecord&) const = default;
};

// One input that reached the desktop, in the order it arrived.
using InjectionRecord = std::variant<PenFrame, MouseInput, KeyInput, CursorRecord>;

// A keyboard event as the foreground application received it, after every low-level hook passed it.
struct DeliveredKey {
  std::uint64_t message = 0;
  LowLevelKeyEvent event;
  bool operator==(const DeliveredKey&) const = default;
};

// Hands one keyboard event to a low-level hook and answers what the hook procedure answered.
using KeyboardHookDelivery = std::function<HookAnswer(std::uint64_t message, const LowLevelKeyEvent& event)>;

// The line the injection log holds for a record, without the line end.
std::string injection_log_line(const InjectionRecord& record);
// The same line appended to `out`, so a writer can keep one buffer for every line.
void append_injection_log_line(std::string& out, const InjectionRecord& record);

// Results scripted by tests; each queue is consumed one call at a time, and an empty queue lets calls succeed.
struct DesktopScript {
  std::deque<DesktopError> pen_create_failures;    // CreateSyntheticPointerDevice
  std::deque<DesktopError> pen_inject_failures;    // InjectSyntheticPointerInput
  std::deque<InsertResult> send_input_results;     // SendInput: at most `inserted` records go in
  std::deque<DesktopError> cursor_read_failures;   // GetCursorPos
  std::deque<CursorSetOutcome> cursor_set_results; // SetCursorPos, replacing the real call
  std::deque<DesktopError> dpi_set_failures;       // SetProcessDpiAwarenessContext
};

struct DesktopOptions {
  DesktopRect virtual_screen{0, 0, 1920, 1080};
  // The injection log: every input that reaches the desktop appends one JSON line.
  std::optional<std::filesystem::path> inject_log{};
  DpiAwarenessContext dpi_context = DpiAwarenessContext::Unaware;
  // When set, asked for the virtual screen at every use (so a display change shows at once); nothing keeps the
  // last one.
  std::function<std::optional<DesktopRect>()> virtual_screen_source{};
  // How many of the latest inputs records() keeps; none keeps all of them. The injection log stays complete.
  std::optional<std::size_t> record_window{};
};

// The Linux desktop: it does what Windows would do with injected input as far as the receiver can observe it
// (the cursor moves inside the virtual screen and the clip rectangle, keys are held and released, an elevated
// foreground window refuses SendInput, the DPI awareness is set once) and records every input.
class Desktop {
public:
  explicit Desktop(DesktopOptions options = {});
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The facilities' calls.
  DesktopResult<std::uint64_t> create_pen_device();
  DesktopResult<void> inject_pen(std::uint64_t device, const PenFrame& frame);
  void destroy_pen_device(std::uint64_t device);
  InsertResult send_mouse(std::span<const MouseInput> inputs);
  InsertResult send_keys(std::span<const KeyInput> inputs);
  DesktopResult<DesktopPoint> cursor_position();
  CursorSetOutcome set_cursor_position(DesktopPoint point);
  void clip_cursor(std::optional<DesktopRect> rect);
  bool key_held(std::uint16_t vk);
  DesktopRect virtual_screen();
  std::uint32_t foreground_process_id();
  DpiAwarenessContext dpi_context();
  DesktopResult<void> set_dpi_context(DpiAwarenessContext context);
  // While a batch is open the injection log's lines wait in one buffer; the outermost close writes them at once.
  void open_injection_batch();
  void close_injection_batch();

  // For tests and for the user at the keyboard: the state the injector meets.
  void set_virtual_screen(DesktopRect rect);
  void place_cursor(DesktopPoint point); // the user moves the mouse (not recorded)
  void hold_key(std::uint16_t vk, bool held);
  // The user presses or releases a key at the keyboard: the low-level hooks see it (newest first) and, unless
  // one swallows it, the key state changes and the foreground application receives it. The Alt keys arrive as
  // system keys, as Windows sends them. The event carries `scan` (by default the key's scan code on the US
  // layout) and, with `extended`, the extended-key flag; a release carries the key-up flag.
  void press_key(std::uint16_t vk, bool down, std::optional<std::uint32_t> scan = std::nullopt, bool extended = false);
  // Keyboard events that reached the foreground application, typed and injected alike.
  std::vector<DeliveredKey> delivered_keys();

  // Low-level keyboard hooks; the id removes the hook again.
  std::uint64_t add_keyboard_hook(KeyboardHookDelivery delivery);
  void remove_keyboard_hook(std::uint64_t id);
  // The foreground window's process; an elevated one makes SendInput insert nothing.
  void set_foreground(std::uint32_t process_id, bool elevated);
  template <typename Change> void script(Change&& change) {
    std::lock_guard hold(mutex_);
    change(script_);
  }
  // The inputs in arrival order: all of them, or the latest `record_window` ones.
  std::vector<InjectionRecord> records();
  std::optional<DesktopRect> cursor_clip();
  std::size_t live_pen_devices();

private:
  void record(const InjectionRecord& entry);
  void write_log_lines();
  DesktopPoint confine(DesktopPoint point) const;
  void refresh_virtual_screen();
  void apply_mouse(const MouseInput& input);
  InsertResult admit(std::size_t count);
  // Runs the hooks for one event without holding the desktop's lock; true when the application receives it.
  bool run_keyboard_hooks(std::uint64_t message, const LowLevelKeyEvent& event);

  std::mutex mutex_;
  DesktopOptions options_;
  DesktopScript script_;
  std::vector<InjectionRecord> records_; // a ring once `record_window` of them are kept
  std::size_t oldest_record_ = 0;
  int log_fd_ = -1;       // the injection log, opened for appending once
  std::string log_lines_; // kept across records: the lines not written yet, formatted into it without allocating
  unsigned open_batches_ = 0;
  // Set once the virtual screen was looked up inside the open batch: one sample's commands look it up once.
  bool screen_fresh_in_batch_ = false;
  bool log_failed_ = false;
  DesktopPoint cursor_;
  std::optional<DesktopRect> clip_;
  std::set<std::uint16_t> held_keys_;
  std::uint32_t foreground_pid_ = 0;
  bool foreground_elevated_ = false;
  bool dpi_set_ = false;
  std::uint64_t next_pen_device_ = 1;
  std::set<std::uint64_t> pen_devices_;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<KeyboardHookDelivery>>> keyboard_hooks_;
  std::uint64_t next_keyboard_hook_ = 1;
  std::vector<DeliveredKey> delivered_keys_;
};

// The scan code a virtual key has on the US layout (MapVirtualKeyW with MAPVK_VK_TO_VSC); 0 for a key without one.
std::uint32_t us_layout_scan_code(std::uint16_t vk);

// Options of the process desktop: TESSALINE_INJECT_LOG names the injection log.
DesktopOptions desktop_options_from_environment();

} // namespace tessaline::platform
