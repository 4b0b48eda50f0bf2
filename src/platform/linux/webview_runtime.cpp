/*
 * Implements the web view interfaces by driving a browser host in a child process, with one JSON
 * object per line in each direction. Commands go out through send; events come back on the host's
 * stdout, where a reader thread passes them to the registered handlers. Page resources take
 * another path: the browser asks the loopback asset server, whose callback consults the same
 * handlers. The environment owns the view, server, process and reader, and has to be started
 * before use. Its destructor ends them in a fixed order.
 */
#include "platform/webview_runtime.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "platform/linux/webview_asset_server.hpp"

namespace tessaline::platform {
namespace {

using linux_os::WebViewAssetServer;
using nlohmann::json;

// The browser host this build runs, unless TESSALINE_WEBVIEW_HOST names another command (words split at spaces).
std::vector<std::string> host_command() {
  // An empty variable counts as unset. The split knows no quotes, so a path containing a space
  // becomes two words.
  if (const char* command = std::getenv("TESSALINE_WEBVIEW_HOST"); command != nullptr && *command != '\0') {
    std::vector<std::string> words;
    std::istringstream split{std::string(command)};
    for (std::string word; split >> word;)
      words.push_back(word);
    return words;
  }
  return {"node", TESSALINE_WEBVIEW_HOST_SCRIPT};
}

// How long the host may take to start the browser before the start counts as failed.
constexpr std::chrono::seconds start_limit{120};
// How long the reader waits for a line before it looks whether it should stop.
constexpr std::chrono::milliseconds reader_tick{200};

class LinuxWebViewEnvironment;

// Holds no state but the way back to its environment: calls become messages to the host, changes
// to the shared handlers, or a plain success where there is nothing to switch.
class LinuxWebView final : public WebView {
public:
  explicit LinuxWebView(LinuxWebViewEnvironment& environment) : environment_(environment) {}

  bool supports(WebViewInterface) const override { return true; }
  // The browser host shows no menus, developer tools, zoom control, status bar, accelerators or swipes of its own.
  Result<void> put_are_default_context_menus_enabled(bool) override { return {}; }
  Result<void> put_are_dev_tools_enabled(bool) override { return {}; }
  Result<void> put_are_host_objects_allowed(bool) override { return {}; }
  Result<void> put_is_zoom_control_enabled(bool) override { return {}; }
  Result<void> put_is_status_bar_enabled(bool) override { return {}; }
  Result<void> put_is_built_in_error_page_enabled(bool) override { return {}; }
  Result<void> put_are_browser_accelerator_keys_enabled(bool) override { return {}; }
  Result<void> put_is_swipe_navigation_enabled(bool) override { return {}; }
  Result<void> put_preferred_color_scheme(WebViewColorScheme scheme) override;
  Result<void> add_web_resource_requested_filter(std::string_view uri_filter, WebResourceContext) override;
  Result<void> add_web_resource_requested_filter_with_request_source_kinds(std::string_view uri_filter,
                                                                           WebResourceContext context,
                                                                           std::uint32_t) override {
    // Context and source kinds are ignored; a filter matches on the address alone.
    return add_web_resource_requested_filter(uri_filter, context);
  }
  Result<void> add_web_resource_requested(WebResourceHandler handler) override;
  Result<void> add_navigation_starting(NavigationStartingHandler handler) override;
  Result<void> add_new_window_requested(NewWindowRequestedHandler handler) override;
  Result<void> add_web_message_received(WebMessageHandler handler) override;
  Result<void> add_navigation_completed(NavigationCompletedHandler handler) override;
  Result<void> add_script_to_execute_on_document_created(std::string_view script) override;
  Result<void> navigate(std::string_view uri) override;
  Result<void> post_web_message_as_json(std::string_view json) override;

private:
  // A bare reference is enough because the view is a member of the environment it points to.
  LinuxWebViewEnvironment& environment_;
};

// The handlers, set on the UI thread and called on the reader and server threads.
struct Handlers {
  std::vector<std::string> filters; // each a prefix: the filter without its closing '*'
  // A handler nobody set is an empty function, so each one is tested before it is called.
  WebResourceHandler resource;
  NavigationStartingHandler navigation_starting;
  NewWindowRequestedHandler new_window;
  WebMessageHandler web_message;
  NavigationCompletedHandler navigation_completed;
};

class LinuxWebViewEnvironment final : public WebViewEnvironment,
                                      public std::enable_shared_from_this<LinuxWebViewEnvironment> {
public:
  // The view gets *this before construction has finished, so its constructor may store the
  // reference but not use it.
  LinuxWebViewEnvironment() : view_(*this) {}
  ~LinuxWebViewEnvironment() override { shut_down(); }

  Result<void> start(const std::filesystem::path& user_data) {
    // The callback captures a bare this, so the server has to stop before the handlers it reads
    // are destroyed. shut_down sees to that, also when a later step of start fails.
    server_ = TRY(WebViewAssetServer::start(crypto::system_random(),
                                            [this](std::string_view uri) { return answer_resource(uri); }));
    ChildProcessOptions options;
    options.argv = host_command();
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    host_ = TRY(ChildProcess::start(std::move(options)));
    TRY_VOID(send({{"type", "start"}, {"userDataFolder", user_data.string()}}));
    // The first answer is read here, before the reader thread exists, so two threads never compete
    // for the host's output.
    auto line = host_->read_stdout_line(start_limit);
    if (!line)
      return std::unexpected(line.error());
    // An error above is a timeout or a failed read; a success without a line is the end of the
    // output.
    if (!*line)
      return fail("the browser host ended before the browser started");
    const json answer = json::parse(**line, nullptr, false);
    // Parsing is told not to throw and marks bad text as discarded. The object check matters
    // because value() throws on any other JSON type.
    if (answer.is_discarded() || !answer.is_object())
      return fail("the browser host answered its start with something unreadable");
    if (answer.value("type", "") != "started")
      return fail("the browser did not start: {}", answer.value("message", "no reason given"));
    reader_ = std::thread([this] { read_host(); });
    return {};
  }

  // Valid only after a successful start, since server_ is null before.
  std::string page_origin() const override { return server_->origin(); }

  Result<std::unique_ptr<WebViewController>> create_controller(WebViewParentWindow) override;

  Result<void> send(const json& message) {
    // Callers and the reader thread both send. The lock keeps their lines from mixing and keeps a
    // write from overlapping the closing of stdin in shut_down.
    std::lock_guard lock(write_mutex_);
    if (!host_)
      return fail("the browser host has gone");
    // dump without indentation stays on one line and escapes line breaks inside strings, so the
    // added "\n" is the only one. The replace mode turns invalid UTF-8 into U+FFFD where the
    // default would throw.
    return host_->write_stdin(message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  }

  // The change runs under the lock, so it must not call handlers() or change_handlers(): the mutex
  // is not recursive.
  template <typename Change> void change_handlers(Change&& change) {
    std::lock_guard lock(handlers_mutex_);
    change(handlers_);
  }

  LinuxWebView& view() { return view_; }

private:
  // Gives a copy, so handlers run without the lock and may register others themselves. A handler
  // replaced meanwhile can still be called once from an older copy.
  Handlers handlers() {
    std::lock_guard lock(handlers_mutex_);
    return handlers_;
  }

  std::optional<WebResourceResponse> answer_resource(std::string_view uri) {
    const Handlers now = handlers();
    if (!now.resource)
      return std::nullopt;
    // Without a matching filter the answer is 404, even if a resource handler is set.
    for (const std::string& prefix : now.filters)
      if (uri.starts_with(prefix))
        return now.resource(uri);
    return std::nullopt;
  }

  // Each line of the host is one event; guard questions are answered at once, since the browser waits.
  void read_host() {
    // On a silent host the flag is looked at about every 200 ms, which bounds how long the join in
    // shut_down waits for a quiet reader.
    while (!stopping_) {
      auto line = host_->read_stdout_line(reader_tick);
      if (!line) {
        // A timeout is told from a real failure only by the start of its message. If that wording
        // changes, the reader ends at the first quiet tick.
        if (line.error().message.starts_with("timed out"))
          continue; // nothing within the tick: look at the stop flag again
        return;
      }
      // End of the host's output: no more events will come, so the thread ends.
      if (!*line)
        return;
      const json event = json::parse(**line, nullptr, false);
      // An unreadable line is dropped and the reading goes on.
      if (event.is_discarded() || !event.is_object())
        continue;
      handle(event);
    }
  }

  // Runs on the reader thread, so a slow handler holds back every later event.
  void handle(const json& event) {
    const std::string type = event.value("type", "");
    const Handlers now = handlers();
    if (type == "navigationStarting") {
      const std::string uri = event.value("uri", "");
      // With no handler the navigation goes ahead. The id is echoed so that the host can match the
      // decision to its question.
      const bool cancel = now.navigation_starting && now.navigation_starting(uri);
      (void)send({{"type", "navigationDecision"}, {"id", event.value("id", 0)}, {"cancel", cancel}});
    } else if (type == "newWindowRequested") {
      const std::string uri = event.value("uri", "");
      // With no handler the answer is false.
      const bool handled = now.new_window && now.new_window(uri);
      (void)send({{"type", "newWindowDecision"}, {"id", event.value("id", 0)}, {"handled", handled}});
    } else if (type == "navigationCompleted") {
      if (now.navigation_completed)
        now.navigation_completed(event.value("isSuccess", false));
    } else if (type == "webMessage") {
      if (now.web_message)
        now.web_message(event.value("source", ""), event.value("json", ""));
    }
  }

  // The host closes the browser when its input ends; one that does not is ended.
  void shut_down() {
    // Set before the join below, so that the reader leaves its loop even if the host keeps its
    // output open.
    stopping_ = true;
    if (host_) {
      {
        // Waits for a write in progress, so the host does not lose the end of a line.
        std::lock_guard lock(write_mutex_);
        host_->close_stdin();
      }
      // Joined before the process is waited for, so that nothing else is using host_ from then on.
      if (reader_.joinable())
        reader_.join();
      // Ten seconds to leave by itself, then it is terminated and given three more to be
      // collected.
      if (!host_->wait(std::chrono::seconds(10))) {
        host_->terminate();
        (void)host_->wait(std::chrono::seconds(3));
      }
    }
    if (server_)
      server_->stop();
  }

  LinuxWebView view_;
  std::unique_ptr<WebViewAssetServer> server_;
  // Empty until start has launched the process; send fails while it is.
  std::optional<ChildProcess> host_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::mutex write_mutex_;
  // Separate from write_mutex_, so a blocked write to the host does not hold up resource lookups.
  std::mutex handlers_mutex_;
  Handlers handlers_;
};

class LinuxWebViewController final : public WebViewController {
public:
  // Shared ownership keeps the environment, and so the view that web_view() refers to, alive as
  // long as the controller.
  explicit LinuxWebViewController(std::shared_ptr<LinuxWebViewEnvironment> environment)
      : environment_(std::move(environment)) {}

  WebView& web_view() override { return environment_->view(); }
  // The page paints its own background; the headless browser has no window to colour behind it.
  Result<void> put_default_background_color(WebViewColor) override { return {}; }
  Result<void> put_bounds(WindowRect bounds) override {
    return environment_->send({{"type", "bounds"},
                               {"x", bounds.left},
                               {"y", bounds.top},
                               {"width", bounds.width()},
                               {"height", bounds.height()}});
  }
  Result<void> put_is_visible(bool visible) override {
    return environment_->send({{"type", "visible"}, {"visible", visible}});
  }
  Result<void> move_focus_programmatic() override { return environment_->send({{"type", "focus"}}); }
  Result<void> notify_parent_window_position_changed() override { return {}; }
  // Leaves the browser running; it ends when the last owner of the environment lets go.
  void close() override {}

private:
  std::shared_ptr<LinuxWebViewEnvironment> environment_;
};

Result<std::unique_ptr<WebViewController>> LinuxWebViewEnvironment::create_controller(WebViewParentWindow) {
  // shared_from_this throws unless a shared_ptr already owns the environment, which is why it is
  // created with make_shared below.
  return std::unique_ptr<WebViewController>(std::make_unique<LinuxWebViewController>(shared_from_this()));
}

Result<void> LinuxWebView::put_preferred_color_scheme(WebViewColorScheme scheme) {
  // Any scheme other than dark and light is sent as "automatic".
  const char* name = scheme == WebViewColorScheme::dark    ? "dark"
                     : scheme == WebViewColorScheme::light ? "light"
                                                           : "automatic";
  return environment_.send({{"type", "theme"}, {"scheme", name}});
}

Result<void> LinuxWebView::add_web_resource_requested_filter(std::string_view uri_filter, WebResourceContext) {
  if (!uri_filter.ends_with('*') || uri_filter.find('*') != uri_filter.size() - 1)
    return fail("unsupported resource filter {}", uri_filter);
  std::string prefix(uri_filter.substr(0, uri_filter.size() - 1));
  environment_.change_handlers([&](Handlers& handlers) { handlers.filters.push_back(std::move(prefix)); });
  return {};
}

Result<void> LinuxWebView::add_web_resource_requested(WebResourceHandler handler) {
  // Despite the "add", a second call replaces the first handler; the same holds for the four
  // below.
  environment_.change_handlers([&](Handlers& handlers) { handlers.resource = std::move(handler); });
  return {};
}
Result<void> LinuxWebView::add_navigation_starting(NavigationStartingHandler handler) {
  environment_.change_handlers([&](Handlers& handlers) { handlers.navigation_starting = std::move(handler); });
  return {};
}
Result<void> LinuxWebView::add_new_window_requested(NewWindowRequestedHandler handler) {
  environment_.change_handlers([&](Handlers& handlers) { handlers.new_window = std::move(handler); });
  return {};
}
Result<void> LinuxWebView::add_web_message_received(WebMessageHandler handler) {
  environment_.change_handlers([&](Handlers& handlers) { handlers.web_message = std::move(handler); });
  return {};
}
Result<void> LinuxWebView::add_navigation_completed(NavigationCompletedHandler handler) {
  environment_.change_handlers([&](Handlers& handlers) { handlers.navigation_completed = std::move(handler); });
  return {};
}
Result<void> LinuxWebView::add_script_to_execute_on_document_created(std::string_view script) {
  return environment_.send({{"type", "addScript"}, {"script", script}});
}
// Success means the request was written to the host, not that the page loaded; that is reported
// later by navigationCompleted.
Result<void> LinuxWebView::navigate(std::string_view uri) {
  return environment_.send({{"type", "navigate"}, {"uri", uri}});
}
Result<void> LinuxWebView::post_web_message_as_json(std::string_view json_text) {
  return environment_.send({{"type", "post"}, {"json", json_text}});
}

} // namespace

Result<std::shared_ptr<WebViewEnvironment>> create_webview_environment(const std::filesystem::path& user_data_folder) {
  auto environment = std::make_shared<LinuxWebViewEnvironment>();
  // On failure the environment is destroyed here, and its destructor cleans up whatever start had
  // already launched.
  TRY_VOID(environment->start(user_data_folder));
  return std::shared_ptr<WebViewEnvironment>(std::move(environment));
}

} // namespace tessaline::platform
