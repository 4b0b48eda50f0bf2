#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/settings_backend.hpp"
#include "app/bin/settings/settings_loop.hpp"
#include "app/bin/settings/settings_main.hpp"
#include "app/bin/settings/settings_window.hpp"
#include "app/bin/settings/shortcut_recording.hpp"
#include "platform/top_level_window.hpp"
#include "support/clock.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app::testing {

using nlohmann::json;

// What the loop did, in one order for the page host and the backend: "post NAME", "theme", "bounds", "moved",
// "focus", and the backend's calls by name.
struct LoopRecord {
  mutable std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, json>> events;
  std::vector<std::pair<std::optional<std::uint64_t>, std::string>> boxes;
  std::vector<int> wallpaper_panes; // the current pane at every wallpaper request
  // Script.
  json snapshot = json{{"settings", json::object()}};
  std::optional<std::string> fail_post; // event name whose post fails
  std::optional<std::string> action_error;
  std::optional<json> diagnostics;
  std::optional<std::string> status_message;
  std::optional<std::string> recording; // the id a running recording waits for
  bool recording_starts = true;
  // When set, recordings are the program's own, on this desktop's keyboard.
  std::shared_ptr<platform::Desktop> recording_desktop;
  bool saved = true;

  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  std::vector<std::pair<std::string, json>> take_events() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  template <typename F> auto with(F&& f) {
    std::lock_guard lock(mutex);
    return f(*this);
  }
};

class RecordingPageHost final : public PageHost {
public:
  explicit RecordingPageHost(std::shared_ptr<LoopRecord> record) : record_(std::move(record)) {}
  Result<void> post_page_event(std::string_view event, const json& data) override {
    std::lock_guard lock(record_->mutex);
    if (record_->fail_post && *record_->fail_post == event)
      return fail("could not post {}", event);
    record_->calls.push_back("post " + std::string(event));
    record_->events.emplace_back(std::string(event), data);
    return {};
  }
  Result<void> apply_webview_theme() override { return call("theme"); }
  Result<void> fit_webview_bounds() override { return call("bounds"); }
  Result<void> notify_webview_moved() override { return call("moved"); }
  void focus() override { record_->add("focus"); }

private:
  Result<void> call(std::string name) {
    record_->add(std::move(name));
    return {};
  }
  std::shared_ptr<LoopRecord> record_;
};

class ScriptedBackend final : public SettingsBackend {
public:
  explicit ScriptedBackend(std::shared_ptr<LoopRecord> record) : record_(std::move(record)) {}

  Result<std::optional<std::string>> apply_status(UiState&) override {
    record_->add("apply_status");
    return record_->with([](LoopRecord& r) { return r.status_message; });
  }
  Result<PageActionReply> handle_page_action(UiState&, const PageMessage& message) override {
    record_->add("action " + message.action);
    return record_->with([](LoopRecord& r) -> Result<PageActionReply> {
      if (r.action_error)
        return fail(*r.action_error);
      return PageActionReply{r.diagnostics};
    });
  }
  Result<void> apply_backend_result(UiState&, const WorkerDone&) override {
    record_->add("apply_backend_result");
    return {};
  }
  Result<void> refresh_displays(UiState&) override {
    record_->add("refresh_displays");
    return {};
  }
  Result<bool> save_pencil_shortcuts(UiState&, const json&) override {
    record_->add("save_pencil_shortcuts");
    return record_->with([](LoopRecord& r) { return r.saved; });
  }
  Result<json> build_state_snapshot(UiState&) override {
    record_->add("build_state_snapshot");
    return record_->with([](LoopRecord& r) { return r.snapshot; });
  }
  Result<void> run_update_dialog(UiState&) override {
    record_->add("run_update_dialog");
    return {};
  }
  bool start_shortcut_recording(UiState& state, std::string_view id) override {
    record_->add("start_recording " + std::string(id));
    if (auto desktop = record_->with([](LoopRecord& r) { return r.recording_desktop; }))
      return settings_app::start_shortcut_recording(*state.main_window, id, state.sender, desktop);
    return record_->with([&](LoopRecord& r) {
      if (r.recording_starts)
        r.recording = std::string(id);
      return r.recording_starts;
    });
  }
  std::optional<std::string> stop_shortcut_recording() override {
    if (record_->with([](LoopRecord& r) { return r.recording_desktop != nullptr; }))
      return settings_app::stop_shortcut_recording();
    return record_->with([](LoopRecord& r) { return std::exchange(r.recording, std::nullopt); });
  }
  Result<void> request_wallpaper(UiState& state) override {
    record_->with([&](LoopRecord& r) {
      r.wallpaper_panes.push_back(state.current_pane);
      return 0;
    });
    return {};
  }
  void start_running_apps_worker(UiEventSender sender, std::string id) override {
    record_->add("running_apps " + id);
    // The worker's answer, as a thread of its own would send it.
    std::thread([sender = std::move(sender), id] {
      post_ui_event(sender, RunningApps{id, {records::AppInfo{"Krita", "krita.exe"}}});
    }).detach();
  }

private:
  std::shared_ptr<LoopRecord> record_;
};

// The UI loop on a thread of its own with a real settings window on a virtual clock, in a runtime folder of the
// test's own. The test talks to it as other threads and processes do: UI events, posted window messages and the
// window host's control socket.
struct LoopOptions {
  int pane = pane_connection;
  bool check_updates = false;
};

class LoopHarness {
public:
  explicit LoopHarness(LoopOptions options = LoopOptions{}) : record(std::make_shared<LoopRecord>()) {
    std::promise<std::pair<UiEventSender, std::uint64_t>> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, options, started = std::move(started)]() mutable {
      auto window = create_settings_window(clock);
      if (!window) {
        ADD_FAILURE() << window.error().message;
        started.set_exception(std::make_exception_ptr(std::runtime_error("no window")));
        return;
      }
      auto poster = (*window)->poster();
      auto [sender, events] = make_ui_event_channel([this, poster](const platform::WindowMessage& message) {
        ++wakes;
        return poster(message);
      });
      UiState state{.backend = std::make_unique<ScriptedBackend>(record),
                    .sender = sender,
                    .last_snapshot = nullptr,
                    .webview = std::make_unique<RecordingPageHost>(record),
                    .main_window = window->get(),
                    .current_pane = options.pane,
                    .wallpaper_generation = 0,
                    .last_wallpaper_display = std::nullopt,
                    .ready = false,
                    .painted = false,
                    .pending_update_check = options.check_updates,
                    .pencil_dialog_open = false,
                    .show_error_box = [this](std::optional<std::uint64_t> owner, std::string_view text) {
                      record->with([&](LoopRecord& r) {
                        r.boxes.emplace_back(owner, std::string(text));
                        return 0;
                      });
                    }};
      (*window)->set_timer(first_paint_timer, first_paint_limit);
      auto [wake, wake_receiver] = channels::unbounded<PollWake>();
      poll_wakes_ = std::make_shared<channels::Receiver<PollWake>>(std::move(wake_receiver));
      started.set_value({sender, (*window)->handle()});
      loop_result_ = run_settings_loop(state, events, std::move(wake));
      finished_ = true;
    });
    auto [sender, handle] = ready.get();
    sender_.emplace(std::move(sender));
    window_handle = handle;
  }

  ~LoopHarness() {
    if (thread_.joinable()) {
      if (!finished_)
        (void)platform::ask_window_host(records::settings_window_class, "close", std::chrono::seconds(5));
      thread_.join();
    }
  }

  void send(UiEvent event) { post_ui_event(*sender_, std::move(event)); }
  void page(std::string action, json payload = json::object()) {
    send(PageMessage{std::move(action), std::move(payload)});
  }
  // Answered once the loop handled everything sent or posted before.
  std::string ask(std::string_view request) {
    auto reply = platform::ask_window_host(records::settings_window_class, request, std::chrono::seconds(10));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
    return reply.value_or("");
  }
  json dump() { return json::parse(ask("dump")); }
  void barrier() { (void)ask("dump"); }
  void post(std::uint64_t message, std::uint64_t wparam = 0, std::uint64_t lparam = 0) {
    auto posted = platform::post_window_message(records::settings_window_class, {message, wparam, lparam});
    ASSERT_TRUE(posted && *posted);
  }
  // The page loaded and painted, and the calls so far are forgotten.
  void paint() {
    page("ready");
    page("windowsPainted");
    barrier();
    (void)record->take_calls();
    (void)record->take_events();
  }
  Result<void> finish() {
    thread_.join();
    return loop_result_;
  }
  std::size_t poll_wakes() {
    std::size_t count = 0;
    while (poll_wakes_->try_recv())
      ++count;
    return count;
  }

  tessaline::testing::PrivateRuntimeFolder runtime;
  ManualClock clock;
  std::shared_ptr<LoopRecord> record;
  std::atomic<int> wakes{0};
  std::uint64_t window_handle = 0;

private:
  std::thread thread_;
  std::optional<UiEventSender> sender_;
  std::shared_ptr<channels::Receiver<PollWake>> poll_wakes_;
  Result<void> loop_result_;
  std::atomic<bool> finished_{false};
};

} // namespace tessaline::settings_app::testing
