/*
 * Keeps a window's state in memory and lets other processes reach it through two local sockets. A
 * class is registered first; creating a window looks it up, binds both sockets and hands them to
 * the window object. The owner thread then loops in get_message, which hands out messages, timers
 * and paints and otherwise sleeps in poll, where control requests are served through the window
 * procedure. Posters on other threads share the message queue, which has its own mutex; the
 * window's other fields have no lock and belong to the owner thread. The free functions at the end
 * are the client side of the control socket.
 */
#include "platform/top_level_window.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/linux/poll_timeout.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/linux/thread_hook_inbox.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/linux/window_host_request.hpp"
#include "platform/linux/window_host_theme.hpp"
#include "platform/linux/window_properties_file.hpp"
#include "platform/linux/window_socket.hpp"

// The desktop's window host on Linux. A window is the datagram socket "<class>.sock" (its posted messages) beside
// the stream socket "<class>.ctl" (docs/settings-window.md): there the desktop's own actions arrive as the messages
// Windows would send through the window procedure, other processes ask for a restore or the foreground, and
// "dump" shows what the desktop knows of the window.
namespace tessaline::platform {
namespace {

using linux_os::UniqueFd;
using TimePoint = std::chrono::steady_clock::time_point;

// A control request longer than this is no request: the client is dropped.
constexpr std::size_t request_limit = 4096;

// Guards the class map below. Both are built on first use, so a class can be registered even
// during static initialisation.
std::mutex& class_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, WindowClassSpec, std::less<>>& classes() {
  static std::map<std::string, WindowClassSpec, std::less<>> registered;
  return registered;
}

Result<std::filesystem::path> control_socket_path(std::string_view window_class) {
  return named_object_path(window_class, ".ctl");
}

// The thread's message queue, shared with every poster so that a post after the window is gone only fails.
struct MessageQueue {
  // Guards the messages and the closed flag; the eventfd needs no lock.
  std::mutex mutex;
  std::deque<WindowMessage> messages;
  // Stays readable from the first signal until drain_wake, so a post made just before the poll
  // starts still ends it.
  UniqueFd wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  bool closed = false;

  void signal() const {
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  }
  bool push(const WindowMessage& message) {
    {
      std::lock_guard lock(mutex);
      if (closed)
        return false;
      messages.push_back(message);
    }
    // Signalled after the lock is released, so the woken thread does not run straight into it.
    signal();
    return true;
  }
  std::optional<WindowMessage> pop() {
    std::lock_guard lock(mutex);
    if (messages.empty())
      return std::nullopt;
    WindowMessage message = messages.front();
    messages.pop_front();
    return message;
  }
  bool empty() {
    std::lock_guard lock(mutex);
    return messages.empty();
  }
  // One read takes the eventfd's whole count, so any number of posts needs a single drain. With
  // nothing to take, the non-blocking read returns at once.
  void drain_wake() const {
    std::uint64_t count = 0;
    (void)!::read(wake.get(), &count, sizeof count);
  }
};

struct WindowTimer {
  std::chrono::milliseconds interval{0};
  TimePoint due;
  std::optional<std::uint64_t> wait; // registered with a virtual clock
};

using ControlClient = linux_os::LineClient;

// Low word x, high word y, as Windows packs a point. The step through 16 bits keeps a negative x
// from spreading its sign into y: (-1, 2) gives 0x2FFFF.
std::uint64_t pack_point(WindowPoint point) {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(point.y)) << 16) | static_cast<std::uint16_t>(point.x);
}
// Width goes in the low word: 800 by 600 gives 0x02580320.
std::uint64_t pack_size(std::int32_t width, std::int32_t height) {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(height)) << 16) | static_cast<std::uint16_t>(width);
}
// The signed 16-bit casts bring negative coordinates back, so a low word of 0xFFFF is x = -1.
WindowPoint unpack_point(std::uint64_t packed) {
  return {static_cast<std::int16_t>(packed & 0xFFFF), static_cast<std::int16_t>((packed >> 16) & 0xFFFF)};
}

nlohmann::ordered_json rect_json(const WindowRect& rect) {
  return {{"left", rect.left}, {"top", rect.top}, {"right", rect.right}, {"bottom", rect.bottom}};
}

std::atomic<std::uint64_t> next_handle{0x10010};

// Right and bottom edges are exclusive: where two monitors meet at x = 1920, that column belongs
// to the right one. A point outside them all gets the primary monitor, or the first one if none is
// marked. The list must not be empty, and the result refers into it.
const MonitorArea& monitor_for(const std::vector<MonitorArea>& monitors, WindowPoint point) {
  for (const auto& monitor : monitors)
    if (point.x >= monitor.rect.left && point.x < monitor.rect.right && point.y >= monitor.rect.top &&
        point.y < monitor.rect.bottom)
      return monitor;
  for (const auto& monitor : monitors)
    if (monitor.primary)
      return monitor;
  return monitors.front();
}

// Owns both sockets and their files for as long as it lives. The clock is held by reference and
// must outlive the window.
class LinuxWindow final : public TopLevelWindow {
public:
  LinuxWindow(WindowClassSpec window_class, const WindowSpec& spec, const Clock& clock, std::filesystem::path sock_path,
              UniqueFd sock, std::filesystem::path control_path, UniqueFd control)
      : class_(std::move(window_class)), title_(spec.title), style_(spec.style), clock_(clock),
        sock_path_(std::move(sock_path)), control_path_(std::move(control_path)), sock_(std::move(sock)),
        control_(std::move(control)), queue_(std::make_shared<MessageQueue>()), handle_(next_handle++),
        rect_(spec.rect), normal_rect_(spec.rect) {
    // The members are initialised before this body runs, so center() already works on the given
    // rectangle.
    const auto monitors = monitor_areas();
    dpi_ = monitor_for(monitors, center()).dpi_x;
  }

  ~LinuxWindow() override {
    {
      // Posters may outlive the window because they share the queue; once it is closed under the
      // lock, their pushes return false.
      std::lock_guard lock(queue_->mutex);
      queue_->closed = true;
    }
    // A virtual clock would otherwise keep the deadlines of a window that is gone.
    for (auto& [id, timer] : timers_)
      forget_wait(timer);
    ::unlink(sock_path_.c_str());
    ::unlink(control_path_.c_str());
    if (published_properties_)
      linux_os::remove_window_properties(class_.name);
  }

  std::uint64_t handle() const override { return handle_; }
  std::string_view window_class() const override { return class_.name; }

  // Works through its sources in a fixed order: hooks, queue, message socket, quit, timers, paint,
  // and only then sleep. Timers and paints therefore wait until no message is left. An empty
  // optional means quit; an error means that the wait itself failed.
  Result<std::optional<WindowMessage>> get_message() override {
    for (;;) {
      // The thread's low-level keyboard hooks run inside its message wait, before any message is taken.
      hooks_->run_waiting(false);
      if (auto message = queue_->pop())
        return message;
      // Messages other processes posted before the quit still come first.
      read_posted_messages();
      if (!queue_->empty())
        continue;
      if (quit_) {
        // Reported once: a later call waits for messages again.
        quit_ = false;
        return std::optional<WindowMessage>{};
      }
      if (auto timer = take_due_timer())
        return std::optional<WindowMessage>{WindowMessage{wm_timer, *timer, 0}};
      if (needs_paint_ && visible_) {
        // Cleared before the procedure runs, so an invalidate made while painting leads to another
        // paint instead of being lost.
        needs_paint_ = false;
        WindowCall call{{wm_paint, 0, 0}, client_rect(), {}, {}};
        call_procedure(call);
        continue;
      }
      // May return without anything to deliver, after a signal or a served request; the loop
      // simply looks at every source again.
      TRY_VOID(wait_for_input());
    }
  }

  std::int64_t dispatch(const WindowMessage& message) override { return send(message); }

  // Runs the procedure at once on the caller's stack, ahead of anything still queued.
  std::int64_t send(const WindowMessage& message) override {
    WindowCall call{message, {}, {}, {}};
    return call_procedure(call);
  }

  std::int64_t default_procedure(WindowCall& call) override {
    switch (call.message.message) {
    case wm_nclbuttondown:
      // The press is only recorded, for the dump; the window does not move.
      drag_ = nlohmann::ordered_json{{"hit", call.message.wparam},
                                     {"x", unpack_point(call.message.lparam).x},
                                     {"y", unpack_point(call.message.lparam).y}};
      return 0;
    case wm_close:
      // The state changes first, so a wm_destroy handler already sees a hidden window. The message
      // loop goes on until the procedure posts a quit.
      visible_ = false;
      destroyed_ = true;
      send({wm_destroy, 0, 0});
      return 0;
    case wm_nchittest:
      return ht_client;
    case wm_erasebkgnd:
      return 1;
    default:
      return 0;
    }
  }

  Result<void> post(const WindowMessage& message) override {
    if (!queue_->push(message))
      return fail("the window is gone");
    return {};
  }

  std::function<bool(const WindowMessage&)> poster() const override {
    // Captures the queue and not the window, so it may be called from any thread and after the
    // window is gone, when it returns false.
    return [queue = queue_](const WindowMessage& message) { return queue->push(message); };
  }

  // A flag rather than a queued message, so that messages already posted are delivered before the
  // quit. The exit code is not kept.
  void post_quit(int) override { quit_ = true; }

  // Returns whether the window was visible before the call, not whether the command worked.
  bool show(ShowCommand command) override {
    const bool was_visible = visible_;
    switch (command) {
    case ShowCommand::hide:
      visible_ = false;
      foreground_ = false;
      break;
    case ShowCommand::show:
      visible_ = true;
      needs_paint_ = true;
      break;
    case ShowCommand::minimize:
      visible_ = true;
      // The rectangle and the maximised flag stay as they are for the restore that follows.
      minimized_ = true;
      foreground_ = false;
      send({wm_size, size_minimized, 0});
      break;
    case ShowCommand::maximize:
      visible_ = true;
      minimized_ = false;
      // Saved only on the way in: a second maximize would otherwise store the work area as the
      // normal rectangle.
      if (!maximized_)
        normal_rect_ = rect_;
      maximized_ = true;
      rect_ = work_area();
      size_changed();
      break;
    case ShowCommand::restore:
      visible_ = true;
      // One restore undoes one step: a window maximised and then minimised comes back maximised,
      // and only the next restore returns it to its normal rectangle.
      if (minimized_) {
        minimized_ = false;
      } else if (maximized_) {
        maximized_ = false;
        rect_ = normal_rect_;
      }
      size_changed();
      break;
    }
    return was_visible;
  }

  bool visible() const override { return visible_; }
  bool zoomed() const override { return maximized_; }
  bool iconic() const override { return minimized_; }
  WindowRect window_rect() const override { return rect_; }
  WindowRect client_rect() const override { return {0, 0, rect_.width(), rect_.height()}; }

  // Zero width or height is accepted, negative is not. While maximised the normal rectangle is
  // left alone, so a restore still finds the earlier place. No wm_size is sent.
  Result<void> set_window_rect(const WindowRect& rect) override {
    if (rect.width() < 0 || rect.height() < 0)
      return fail("a window rectangle of {}×{} is no rectangle", rect.width(), rect.height());
    rect_ = rect;
    if (!maximized_)
      normal_rect_ = rect;
    return {};
  }

  WindowRect work_area() const override { return monitor_for(monitor_areas(), center()).work; }
  std::uint32_t dpi() const override { return dpi_; }

  bool set_foreground() override {
    foreground_ = true;
    return true;
  }
  bool is_foreground() const override { return foreground_; }
  void set_focus_to_host_child() override { focus_ = true; }

  void set_timer(std::uint64_t id, std::chrono::milliseconds interval) override {
    auto& timer = timers_[id];
    // For an ID already in use the old wait must go first: arm overwrites its number, after which
    // it could not be removed.
    forget_wait(timer);
    timer.interval = interval;
    timer.due = clock_.steady_now() + interval;
    arm(timer);
  }

  bool kill_timer(std::uint64_t id) override {
    auto found = timers_.find(id);
    if (found == timers_.end())
      return false;
    forget_wait(found->second);
    timers_.erase(found);
    return true;
  }

  void set_property(std::string_view name) override {
    if (has_property(name))
      return;
    properties_.emplace_back(name);
    // Stays set even when the last property is removed, so the destructor still clears what was
    // published.
    published_properties_ = true;
    linux_os::publish_window_properties(class_.name, handle_, properties_);
  }
  void remove_property(std::string_view name) override {
    if (std::erase(properties_, name) != 0)
      linux_os::publish_window_properties(class_.name, handle_, properties_);
  }
  bool has_property(std::string_view name) const override {
    return std::ranges::find(properties_, name) != properties_.end();
  }

  void release_capture() override { ++capture_releases_; }
  WindowPoint message_position() const override { return cursor_position().value_or(WindowPoint{}); }

  void set_frame(const WindowFrame& frame) override { frame_ = frame; }
  void invalidate() override { needs_paint_ = true; }
  void fill(const WindowRect&, Rgb colour) override { paint_ = colour; }
  void set_icons(std::int32_t big, std::int32_t small) override {
    big_icon_ = big;
    small_icon_ = small;
  }

  Result<void> create_host_child(std::uint32_t style, const WindowRect& rect) override {
    if (child_style_)
      return fail("the window already has its host child");
    child_style_ = style;
    child_rect_ = rect;
    return {};
  }
  void set_host_child_rect(const WindowRect& rect) override {
    if (child_style_)
      child_rect_ = rect;
  }
  std::optional<WindowRect> host_child_rect() const override {
    if (!child_style_)
      return std::nullopt;
    return child_rect_;
  }

private:
  WindowPoint center() const { return {rect_.left + rect_.width() / 2, rect_.top + rect_.height() / 2}; }

  // The call is passed by reference because some messages are questions: the procedure writes its
  // answer into the call and the sender reads it afterwards, as resize does with the minimum size.
  std::int64_t call_procedure(WindowCall& call) {
    if (class_.procedure)
      return class_.procedure(*this, call);
    return default_procedure(call);
  }

  void size_changed() {
    needs_paint_ = true;
    send({wm_size, maximized_ ? size_maximized : size_restored, pack_size(rect_.width(), rect_.height())});
  }

  // With a real clock there is no wait queue, and poll_timeout covers the timers. With a virtual
  // one the deadline signals the eventfd; the weak pointer makes a late callback harmless once the
  // queue is gone.
  void arm(WindowTimer& timer) {
    auto queue = clock_.wait_queue();
    if (!queue)
      return;
    timer.wait = queue->add(timer.due, WaitKind::deadline, [weak = std::weak_ptr(queue_)] {
      if (auto alive = weak.lock())
        alive->signal();
    });
    // Without a registered wait nothing would end the poll, which has no timeout under a virtual
    // clock, so the thread is woken to check the timers itself.
    if (!timer.wait)
      queue_->signal();
  }

  void forget_wait(WindowTimer& timer) {
    if (timer.wait)
      if (auto queue = clock_.wait_queue())
        queue->remove(*timer.wait);
    timer.wait.reset();
  }

  // The earliest due timer wins, and on a tie the lower ID, since the map is walked in order. The
  // next due time counts from now: a 100 ms timer due at 1000 but taken at 1250 is next due at
  // 1350, so missed ticks do not pile up.
  std::optional<std::uint64_t> take_due_timer() {
    const auto now = clock_.steady_now();
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= now && (due == timers_.end() || it->second.due < due->second.due))
        due = it;
    if (due == timers_.end())
      return std::nullopt;
    due->second.wait.reset();
    due->second.due = now + due->second.interval;
    arm(due->second);
    return due->first;
  }

  int poll_timeout() const {
    // No time limit: either there is nothing to time, or the virtual clock's waits wake the poll
    // through the eventfd.
    if (clock_.wait_queue() || timers_.empty())
      return -1;
    auto next = TimePoint::max();
    for (const auto& [id, timer] : timers_)
      next = std::min(next, timer.due);
    return linux_poll::poll_timeout_ms(next - clock_.steady_now());
  }

  Result<void> wait_for_input() {
    // The checks below use these four positions, and clients start at index 4; a new fixed entry
    // means changing both.
    std::vector<pollfd> entries{{queue_->wake.get(), POLLIN, 0},
                                {sock_.get(), POLLIN, 0},
                                {control_.get(), POLLIN, 0},
                                {hooks_->wake_fd(), POLLIN, 0}};
    for (const auto& client : clients_)
      entries.push_back({client.socket.get(), POLLIN, 0});
    const int ready = ::poll(entries.data(), entries.size(), poll_timeout());
    // An interrupted poll counts as a wake-up with nothing ready, not as a failure.
    if (ready < 0 && errno != EINTR)
      return linux_os::system_failure(errno);
    if (ready <= 0)
      return {};
    if (entries[3].revents & POLLIN)
      hooks_->run_waiting();
    // Drained before the queue is read: a push adds its message first and signals afterwards, so a
    // post arriving after this leaves the eventfd readable for the next poll.
    if (entries[0].revents & POLLIN)
      queue_->drain_wake();
    if (entries[1].revents & POLLIN)
      read_posted_messages();
    // Posted messages come first: a control request is answered once everything posted before it was taken, so
    // "dump" shows the state after those messages.
    if (!queue_->empty())
      return {};
    if (entries[2].revents & POLLIN)
      accept_client();
    // Clients are found by descriptor, because accept_client may just have grown the list; the
    // newcomer has no entry yet and is served next round. Any event counts, so a hang-up is
    // noticed too.
    for (std::size_t index = 4; index < entries.size(); ++index)
      if (entries[index].revents != 0)
        serve_client(entries[index].fd);
    // Serving only resets a dropped client's socket; the list shrinks here, once the loop is done.
    std::erase_if(clients_, [](const ControlClient& client) { return !client.socket.valid(); });
    return {};
  }

  void read_posted_messages() {
    for (;;) {
      // The spare byte exposes a datagram that is too long: in a buffer of the exact size it would
      // be cut to fit and pass as a message.
      std::array<unsigned char, linux_os::window_message_size + 1> bytes{};
      const auto size = ::recv(sock_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
      if (size < 0)
        return;
      // A datagram of any other size is no window message.
      if (size == static_cast<ssize_t>(linux_os::window_message_size))
        queue_->push(linux_os::decode_window_message(std::span<const unsigned char, linux_os::window_message_size>(
            bytes.data(), linux_os::window_message_size)));
    }
  }

  void accept_client() {
    // Non-blocking, so a client that connects and sends nothing cannot hold up the window's thread
    // on a read.
    UniqueFd client(::accept4(control_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client.valid())
      return;
    // The folder is the user's alone already; a peer of another user is refused all the same.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
      return;
    clients_.push_back(ControlClient{std::move(client), {}});
  }

  void serve_client(int fd) {
    auto client = std::ranges::find_if(clients_, [fd](const ControlClient& c) { return c.socket.get() == fd; });
    if (client == clients_.end())
      return;
    // Answering runs the window procedure, which never reaches the clients: `client` stays valid.
    const auto read = linux_os::read_client_lines(*client, request_limit);
    // Lines that were complete before the client is dropped still get their answers.
    for (const auto& line : read.lines)
      linux_os::send_line(fd, answer(line));
    if (read.drop)
      client->socket.reset();
  }

  // Changes the window's state first and then sends the matching message, so the procedure sees
  // the new state. The reply is ready only after the procedure has returned. "ok" means that the
  // request was carried to the window, not that it obeyed: a procedure may ignore a close.
  std::string answer(std::string_view line) {
    using Kind = linux_os::HostRequest::Kind;
    const auto request = linux_os::read_host_request(line);
    switch (request.kind) {
    case Kind::refused:
      return "error: " + request.error;
    case Kind::dump:
      return dump();
    case Kind::activate:
    case Kind::deactivate:
      foreground_ = request.kind == Kind::activate;
      send({wm_activate, foreground_ ? wa_active : wa_inactive, 0});
      break;
    case Kind::minimize:
      show(ShowCommand::minimize);
      break;
    case Kind::maximize:
      show(ShowCommand::maximize);
      break;
    case Kind::restore:
      show(ShowCommand::restore);
      break;
    case Kind::foreground:
      set_foreground();
      break;
    case Kind::display_change:
      send({wm_displaychange, 32, pack_size(rect_.width(), rect_.height())});
      break;
    case Kind::close:
      send({wm_close, 0, 0});
      break;
    case Kind::theme:
      // Stored before the two messages, so a handler that asks for the theme gets the new one.
      linux_os::set_window_host_theme(request.dark);
      send({wm_settingchange, 0, 0});
      send({wm_themechanged, 0, 0});
      break;
    case Kind::dpi: {
      // Taken before dpi_ is replaced, as the scaling needs the old value. From 96 to 144 a width
      // of 800 becomes 800 * 144 / 96 = 1200; multiplying first, in 64 bits, keeps the fraction
      // and avoids overflow.
      const auto old_dpi = static_cast<std::int64_t>(dpi_);
      const auto scale = [&](std::int32_t length) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(length) * request.first / old_dpi);
      };
      dpi_ = static_cast<std::uint32_t>(request.first);
      // The scaled rectangle is only a suggestion to the procedure: rect_ stays as it is unless
      // the procedure sets it.
      WindowCall call{{wm_dpichanged, pack_size(request.first, request.first), 0},
                      {rect_.left, rect_.top, rect_.left + scale(rect_.width()), rect_.top + scale(rect_.height())},
                      {},
                      {}};
      call_procedure(call);
      break;
    }
    case Kind::move:
      rect_ = {request.first, request.second, request.first + rect_.width(), request.second + rect_.height()};
      // Moving a maximised window leaves the place it will be restored to alone.
      normal_rect_ = maximized_ ? normal_rect_ : rect_;
      send({wm_move, 0, pack_point({request.first, request.second})});
      send({wm_exitsizemove, 0, 0});
      break;
    case Kind::resize: {
      // The procedure is asked for its minimum before the size is applied: a requested width of
      // 200 with a minimum of 320 becomes 320.
      WindowCall limits{{wm_getminmaxinfo, 0, 0}, {}, {}, {}};
      call_procedure(limits);
      const auto width = std::max(request.first, limits.min_track_size.width);
      const auto height = std::max(request.second, limits.min_track_size.height);
      // Cleared before size_changed, which then reports a restored window and not a maximised one.
      maximized_ = false;
      minimized_ = false;
      rect_ = {rect_.left, rect_.top, rect_.left + width, rect_.top + height};
      normal_rect_ = rect_;
      size_changed();
      send({wm_exitsizemove, 0, 0});
      break;
    }
    }
    return "ok";
  }

  // find_window reads "visible" and "minimized" from this object, so those names must stay in step
  // with it.
  std::string dump() const {
    nlohmann::ordered_json timers = nlohmann::ordered_json::array();
    for (const auto& [id, timer] : timers_)
      timers.push_back({{"id", id}, {"interval_ms", timer.interval.count()}});
    nlohmann::ordered_json child = nullptr;
    if (child_style_)
      child = {{"class", "STATIC"}, {"style", *child_style_}, {"rect", rect_json(child_rect_)}};
    const auto light = apps_use_light_theme();
    nlohmann::ordered_json dump{
        {"pid", ::getpid()},
        {"class", class_.name},
        {"class_style", class_.style},
        {"title", title_},
        {"style", style_},
        {"visible", visible_},
        {"minimized", minimized_},
        {"maximized", maximized_},
        {"foreground", foreground_},
        {"window_rect", rect_json(rect_)},
        {"client_rect", rect_json(client_rect())},
        {"dpi", dpi_},
        {"dark", light && *light == 0},
        {"frame",
         {{"dark_mode", frame_.dark_mode},
          {"corner_preference", frame_.corner_preference},
          {"margins", {frame_.margins[0], frame_.margins[1], frame_.margins[2], frame_.margins[3]}}}},
        {"properties", properties_},
        {"icons", {{"big", big_icon_}, {"small", small_icon_}}},
        {"timers", timers},
        {"host_child", child},
        {"focus", focus_ ? nlohmann::ordered_json("host_child") : nlohmann::ordered_json(nullptr)},
        {"paint",
         paint_ ? nlohmann::ordered_json(fmt::format("#{:02X}{:02X}{:02X}", paint_->red, paint_->green, paint_->blue))
                : nlohmann::ordered_json(nullptr)},
        {"capture_releases", capture_releases_},
        {"drag", drag_},
        {"destroyed", destroyed_}};
    // Indent -1 keeps the object on one line, as replies are read by line. Invalid UTF-8, in a
    // title for example, is replaced instead of throwing.
    return dump.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }

  WindowClassSpec class_;
  std::string title_;
  std::uint32_t style_;
  const Clock& clock_;
  std::filesystem::path sock_path_;
  std::filesystem::path control_path_;
  UniqueFd sock_;
  UniqueFd control_;
  std::shared_ptr<MessageQueue> queue_;
  // The inbox of the thread that constructs the window, so get_message has to run on that same
  // thread.
  std::shared_ptr<linux_os::ThreadHookInbox> hooks_ = linux_os::this_thread_hook_inbox();
  std::vector<ControlClient> clients_;
  std::uint64_t handle_;
  WindowRect rect_;
  // Where a restore from maximised returns to; it follows rect_ while the window is not maximised.
  WindowRect normal_rect_;
  std::uint32_t dpi_ = 96;
  bool visible_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool foreground_ = false;
  bool focus_ = false;
  bool quit_ = false;
  bool needs_paint_ = false;
  bool destroyed_ = false;
  std::map<std::uint64_t, WindowTimer> timers_;
  std::vector<std::string> properties_;
  bool published_properties_ = false; // other processes see the properties from the first one set
  WindowFrame frame_;
  std::int32_t big_icon_ = 0;
  std::int32_t small_icon_ = 0;
  // Doubles as the sign that a host child exists; without it child_rect_ means nothing.
  std::optional<std::uint32_t> child_style_;
  WindowRect child_rect_;
  std::optional<Rgb> paint_;
  std::uint64_t capture_releases_ = 0;
  nlohmann::ordered_json drag_ = nullptr;
};

} // namespace

Result<void> register_window_class(const WindowClassSpec& spec) {
  if (spec.name.empty())
    return fail("a window class needs a name");
  auto path = linux_os::window_socket_path(spec.name);
  if (!path)
    return std::unexpected(path.error());
  TRY_VOID(linux_os::unix_address(*control_socket_path(spec.name)));
  std::lock_guard lock(class_mutex());
  // Registering a name again replaces its entry; windows already made keep the copy they were
  // given.
  classes().insert_or_assign(spec.name, spec);
  return {};
}

Result<std::unique_ptr<TopLevelWindow>> create_top_level_window(std::string_view window_class, const WindowSpec& spec,
                                                                const Clock& clock) {
  WindowClassSpec registered;
  {
    std::lock_guard lock(class_mutex());
    auto found = classes().find(window_class);
    if (found == classes().end())
      return fail("window class {} is not registered", window_class);
    // Copied while the lock is held, so a registration on another thread cannot change it during
    // creation.
    registered = found->second;
  }
  auto sock_path = TRY(linux_os::window_socket_path(window_class));
  auto control_path = TRY(control_socket_path(window_class));
  auto sock = TRY(linux_os::bind_unix_socket(sock_path, SOCK_DGRAM, "window"));
  auto control = linux_os::bind_unix_socket(control_path, SOCK_STREAM, "window control socket");
  // No window exists yet whose destructor would remove the first socket's file, so it has to go
  // here.
  if (!control) {
    ::unlink(sock_path.c_str());
    return std::unexpected(control.error());
  }
  return std::make_unique<LinuxWindow>(std::move(registered), spec, clock, std::move(sock_path), std::move(sock),
                                       std::move(control_path), std::move(*control));
}

// A window counts as found when its control socket takes a connection; a file left by a process
// that ended does not.
std::optional<FoundWindow> find_window(std::string_view window_class) {
  auto path = control_socket_path(window_class);
  if (!path)
    return std::nullopt;
  auto socket = linux_os::connect_stream(*path, "window");
  if (!socket)
    return std::nullopt;
  FoundWindow found;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(socket->get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0)
    found.process_id = static_cast<std::uint32_t>(peer.pid);
  // A window whose thread does not answer is still there; it only counts as neither visible nor minimised.
  if (auto reply = linux_os::ask_on(*socket, "dump", std::chrono::seconds(2), "window")) {
    // Parsed without exceptions: a malformed reply is no object, and the flags keep their
    // defaults.
    auto state = nlohmann::json::parse(*reply, nullptr, false);
    if (state.is_object()) {
      found.visible = state.value("visible", false);
      found.minimized = state.value("minimized", false);
    }
  }
  return found;
}

Result<std::string> ask_window_host(std::string_view window_class, std::string_view request,
                                    std::chrono::milliseconds limit) {
  auto path = TRY(control_socket_path(window_class));
  return linux_os::ask_line(path, request, limit, "window");
}

namespace {
// Waits up to two seconds for the window's thread. Any reply but "ok" becomes a failure that
// quotes it.
Result<void> request(std::string_view window_class, std::string_view what) {
  auto reply = TRY(ask_window_host(window_class, what, std::chrono::seconds(2)));
  if (reply != "ok")
    return fail("the window refused {}: {}", what, reply);
  return {};
}
} // namespace

Result<void> restore_window(std::string_view window_class) { return request(window_class, "restore"); }
Result<void> set_foreground_window(std::string_view window_class) { return request(window_class, "foreground"); }

// Any process of the user may bring a window forward here.
bool allow_set_foreground_window(std::uint32_t) { return true; }

} // namespace tessaline::platform
