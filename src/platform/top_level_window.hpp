#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_messages.hpp"
#include "platform/window_rect.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::platform {

// Messages a top-level window's procedure sees, with Windows' numbers.
inline constexpr std::uint64_t wm_destroy = 0x0002;
inline constexpr std::uint64_t wm_move = 0x0003;
inline constexpr std::uint64_t wm_size = 0x0005;
inline constexpr std::uint64_t wm_activate = 0x0006;
inline constexpr std::uint64_t wm_paint = 0x000F;
inline constexpr std::uint64_t wm_close = 0x0010;
inline constexpr std::uint64_t wm_erasebkgnd = 0x0014;
inline constexpr std::uint64_t wm_settingchange = wm_wininichange;
inline constexpr std::uint64_t wm_getminmaxinfo = 0x0024;
inline constexpr std::uint64_t wm_nccalcsize = 0x0083;
inline constexpr std::uint64_t wm_nchittest = 0x0084;
inline constexpr std::uint64_t wm_nclbuttondown = 0x00A1;
inline constexpr std::uint64_t wm_timer = 0x0113;
inline constexpr std::uint64_t wm_exitsizemove = 0x0232;
inline constexpr std::uint64_t wm_themechanged = 0x031A;
inline constexpr std::uint64_t wm_app = 0x8000;

// WM_ACTIVATE's low word.
inline constexpr std::uint64_t wa_inactive = 0;
inline constexpr std::uint64_t wa_active = 1;

// WM_SIZE's wParam.
inline constexpr std::uint64_t size_restored = 0;
inline constexpr std::uint64_t size_minimized = 1;
inline constexpr std::uint64_t size_maximized = 2;

// Hit-test codes (WM_NCHITTEST's result, WM_NCLBUTTONDOWN's wParam).
inline constexpr std::int64_t ht_client = 1;
inline constexpr std::int64_t ht_caption = 2;
inline constexpr std::int64_t ht_maxbutton = 9;
inline constexpr std::int64_t ht_left = 10;
inline constexpr std::int64_t ht_right = 11;
inline constexpr std::int64_t ht_top = 12;
inline constexpr std::int64_t ht_topleft = 13;
inline constexpr std::int64_t ht_topright = 14;
inline constexpr std::int64_t ht_bottom = 15;
inline constexpr std::int64_t ht_bottomleft = 16;
inline constexpr std::int64_t ht_bottomright = 17;

inline constexpr std::uint32_t cs_dblclks = 0x0008;

enum class ShowCommand : std::uint32_t { hide = 0, maximize = 3, show = 5, minimize = 6, restore = 9 };

struct WindowPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const WindowPoint&) const = default;
};

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Colour of a painted area.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The frame attributes the desktop's compositor keeps for a window.
struct WindowFrame {
  bool dark_mode = false;
  std::uint32_t corner_preference = 0;
  // Frame extended into the client area: left, right, top, bottom.
  std::int32_t margins[4] = {0, 0, 0, 0};
  bool operator==(const WindowFrame&) const = default;
};

class TopLevelWindow;

// One call of the window procedure: the message and, for the messages that carry a structure, that structure.
struct WindowCall {
  WindowMessage message;
  // WM_DPICHANGED: the suggested window rectangle. WM_NCCALCSIZE: the proposed rectangle, which the procedure may
  // change in place. WM_PAINT: the area to paint.
  WindowRect rect;
  // WM_GETMINMAXINFO: the minimum tracking size, which the procedure may set.
  WindowSize min_track_size;
  // WM_NCHITTEST: the point in desktop coordinates.
  WindowPoint point;
};

// The procedure runs on the window's thread only, from dispatch(), send() or get_message().
using WindowProcedure = std::function<std::int64_t(TopLevelWindow& window, WindowCall& call)>;

struct WindowClassSpec {
  std::string name;
  std::uint32_t style = 0;
  WindowProcedure procedure;
};

struct WindowSpec {
  std::string title;
  std::uint32_t style = 0;
  WindowRect rect;
};

// A top-level window with the message queue of the thread that created it. Everything but post() and handle()
// is used from that thread only.
class TopLevelWindow {
public:
  virtual ~TopLevelWindow() = default;

  // Identifies the window in messages and to other processes' questions.
  virtual std::uint64_t handle() const = 0;
  virtual std::string_view window_class() const = 0;

  // The next message of the thread's queue, waiting for one; nothing at WM_QUIT. Messages the desktop sends while
  // it waits (a system action, a request of another process) reach the procedure before it returns.
  virtual Result<std::optional<WindowMessage>> get_message() = 0;
  // The window procedure's answer for a message from get_message() (TranslateMessage and DispatchMessageW).
  virtual std::int64_t dispatch(const WindowMessage& message) = 0;
  // Calls the procedure at once and gives its result.
  virtual std::int64_t send(const WindowMessage& message) = 0;
  // What Windows does for a message the procedure leaves to it (DefWindowProcW).
  virtual std::int64_t default_procedure(WindowCall& call) = 0;
  // Puts a message into the queue; safe from any thread.
  virtual Result<void> post(const WindowMessage& message) = 0;
  // Posts to this window from any thread, also after the window is gone (the post then fails and gives false).
  virtual std::function<bool(const WindowMessage&)> poster() const = 0;
  // get_message() returns nothing once the messages posted before it are taken.
  virtual void post_quit(int exit_code) = 0;

  // ShowWindow: whether the window was visible before.
  virtual bool show(ShowCommand command) = 0;
  virtual bool visible() const = 0;
  virtual bool zoomed() const = 0;
  virtual bool iconic() const = 0;
  virtual WindowRect window_rect() const = 0;
  // Left and top are 0.
  virtual WindowRect client_rect() const = 0;
  virtual Result<void> set_window_rect(const WindowRect& rect) = 0;
  // The work area of the monitor nearest to the window.
  virtual WindowRect work_area() const = 0;
  virtual std::uint32_t dpi() const = 0;
  virtual bool set_foreground() = 0;
  virtual bool is_foreground() const = 0;
  virtual void set_focus_to_host_child() = 0;

  // A repeating WM_TIMER with wParam `id`, on the clock the window was created with. Setting an id again
  // restarts it; killing an unknown id gives false.
  virtual void set_timer(std::uint64_t id, std::chrono::milliseconds interval) = 0;
  virtual bool kill_timer(std::uint64_t id) = 0;

  virtual void set_property(std::string_view name) = 0;
  virtual void remove_property(std::string_view name) = 0;
  virtual bool has_property(std::string_view name) const = 0;

  virtual void release_capture() = 0;
  // GetMessagePos: the cursor position of the last message taken.
  virtual WindowPoint message_position() const = 0;

  virtual void set_frame(const WindowFrame& frame) = 0;
  virtual void invalidate() = 0;
  virtual void fill(const WindowRect& area, Rgb colour) = 0;
  // ICON_BIG and ICON_SMALL, as their edge lengths.
  virtual void set_icons(std::int32_t big, std::int32_t small) = 0;

  // The child window that covers the client area (class "STATIC"); one per window.
  virtual Result<void> create_host_child(std::uint32_t style, const WindowRect& rect) = 0;
  virtual void set_host_child_rect(const WindowRect& rect) = 0;
  virtual std::optional<WindowRect> host_child_rect() const = 0;
};

// Registers the class for windows this process creates. Fails on a name the desktop cannot use.
Result<void> register_window_class(const WindowClassSpec& spec);

// Creates a window of a class this process registered, hidden, with its timers on `clock`. Fails while another
// window of the class is alive.
Result<std::unique_ptr<TopLevelWindow>> create_top_level_window(std::string_view window_class, const WindowSpec& spec,
                                                                const Clock& clock = system_clock());

// A window of another process (or this one), found by its class.
struct FoundWindow {
  std::uint32_t process_id = 0; // 0 when unknown
  bool visible = false;
  bool minimized = false;
  bool operator==(const FoundWindow&) const = default;
};

// FindWindowW with its state; nothing when no window of the class is alive.
std::optional<FoundWindow> find_window(std::string_view window_class);
// ShowWindowAsync(SW_RESTORE) and SetForegroundWindow on a found window.
Result<void> restore_window(std::string_view window_class);
Result<void> set_foreground_window(std::string_view window_class);
// AllowSetForegroundWindow.
bool allow_set_foreground_window(std::uint32_t process_id);

// What another program (a test, a script) sees of a running window: one request line of the desktop's window
// host ("dump", a system action) and its one-line answer.
Result<std::string> ask_window_host(std::string_view window_class, std::string_view request,
                                    std::chrono::milliseconds limit);

// "Apps use light theme" of the user: the DWORD, nothing when it cannot be read.
std::optional<std::uint32_t> apps_use_light_theme();

// The desktop's monitors: rectangle, work area and effective DPI.
struct MonitorArea {
  WindowRect rect;
  WindowRect work;
  std::uint32_t dpi_x = 96;
  std::uint32_t dpi_y = 96;
  bool primary = false;
  bool operator==(const MonitorArea&) const = default;
};
std::vector<MonitorArea> monitor_areas();
// The cursor, nothing when it cannot be read.
std::optional<WindowPoint> cursor_position();

} // namespace tessaline::platform
