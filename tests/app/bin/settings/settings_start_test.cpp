#include <gtest/gtest.h>

#include "app/bin/settings/native_backend.hpp"
#include "app/bin/settings/settings_main.hpp"
#include "app/bin/settings/shortcut_recording.hpp"
#include "app/bin/settings/single_instance.hpp"
#include "app/shell/foreground_app.hpp"
#include "tests/app/bin/settings/loop_doubles.hpp"

namespace tessaline::settings_app {
namespace {

using Calls = std::vector<std::string>;

TEST(SettingsStartRequest, TheFirstOptionOfTheTableThatOccursAnywhereWins) {
  struct Case {
    std::vector<std::string> arguments;
    StartRequest expected;
  };
  for (const auto& [arguments, expected] : std::vector<Case>{
           {{}, {0, 0, false}},
           {{"--pencil", "--about"}, {3, 4, false}},
           {{"--finger"}, {2, 3, false}},
           {{"--mapping"}, {1, 2, false}},
           {{"--check-updates", "--touch"}, {3, 5, true}},
           {{"--touch", "--check-updates"}, {3, 5, true}},
           {{"--general"}, {3, 4, false}},
           {{"--bogus"}, {0, 0, false}},
       }) {
    std::vector<std::string> argv{"/opt/tessaline/tessaline-settings"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(read_start_request(argv), expected) << ::testing::PrintToString(arguments);
  }
  EXPECT_EQ(read_start_request(std::vector<std::string>{"--touch"}), (StartRequest{2, 3, false}))
      << "the program's own path is an argument like any other, and never an option";
  EXPECT_EQ(read_start_request(std::vector<std::string>{"/x/--pencil-tool", "--Touch"}), StartRequest{});

  EXPECT_EQ(pane_code_of_index(0), 0u);
  EXPECT_EQ(pane_code_of_index(1), 2u);
  EXPECT_EQ(pane_code_of_index(2), 3u);
  EXPECT_EQ(pane_code_of_index(3), 4u);
}

TEST(SettingsSingleInstance, ASecondStartTriesFortyTimesWithAWaitAfterEachFailedTry) {
  Calls calls;
  int fail_first = 1000;
  InstanceServices services{
      []() -> Result<std::optional<std::unique_ptr<InstanceHandle>>> {
        return std::optional<std::unique_ptr<InstanceHandle>>{};
      },
      [&](std::uint64_t code) {
        calls.push_back("forward " + std::to_string(code));
        return --fail_first < 0;
      },
      [&](std::chrono::milliseconds wait) { calls.push_back("wait " + std::to_string(wait.count())); },
  };
  auto result = ensure_single_settings_instance(3, services);
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(*result));
  ASSERT_EQ(calls.size(), 80u);
  EXPECT_EQ(calls.front(), "forward 3");
  EXPECT_EQ(calls.back(), "wait 25") << "also after the 40th";

  calls.clear();
  fail_first = 2;
  result = ensure_single_settings_instance(5, services);
  ASSERT_TRUE(result);
  EXPECT_EQ(calls, (Calls{"forward 5", "wait 25", "forward 5", "wait 25", "forward 5"}));

  services.acquire = []() -> Result<std::optional<std::unique_ptr<InstanceHandle>>> {
    return fail("Access is denied. (os error 5)");
  };
  result = ensure_single_settings_instance(0, services);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Access is denied. (os error 5)");
}

// Start-up with every service recorded: the order of the steps, and what each failure undoes.
class SettingsMainTest : public ::testing::Test {
protected:
  struct RecordedHandle final : InstanceHandle {
    explicit RecordedHandle(Calls& calls) : calls(calls) {}
    ~RecordedHandle() override { calls.push_back("close mutex"); }
    Calls& calls;
  };
  struct RecordedBackend final : SettingsBackend {
    explicit RecordedBackend(Calls& calls) : calls(calls) {}
    ~RecordedBackend() override { calls.push_back("drop backend"); }
    Result<std::optional<std::string>> apply_status(UiState&) override { return std::nullopt; }
    Result<PageActionReply> handle_page_action(UiState&, const PageMessage&) override { return PageActionReply{}; }
    Result<void> apply_backend_result(UiState&, const WorkerDone&) override { return {}; }
    Result<void> refresh_displays(UiState&) override { return {}; }
    Result<bool> save_pencil_shortcuts(UiState&, const nlohmann::json&) override { return true; }
    Result<nlohmann::json> build_state_snapshot(UiState&) override { return nlohmann::json::object(); }
    Result<void> run_update_dialog(UiState&) override { return {}; }
    bool start_shortcut_recording(UiState&, std::string_view) override { return true; }
    std::optional<std::string> stop_shortcut_recording() override {
      calls.push_back("stop recording");
      return std::nullopt;
    }
    Result<void> request_wallpaper(UiState&) override { return {}; }
    void start_running_apps_worker(UiEventSender, std::string) override {}
    Calls& calls;
  };
  struct RecordedPage final : PageHost {
    explicit RecordedPage(Calls& calls) : calls(calls) {}
    ~RecordedPage() override { calls.push_back("drop webview"); }
    Result<void> post_page_event(std::string_view, const nlohmann::json&) override { return {}; }
    Result<void> apply_webview_theme() override { return {}; }
    Result<void> fit_webview_bounds() override { return {}; }
    Result<void> notify_webview_moved() override { return {}; }
    void focus() override {}
    Calls& calls;
  };

  SettingsServices services() {
    SettingsServices s;
    s.check_update_startup = [this](std::span<const std::string>) -> Result<void> {
      calls.push_back("gate");
      if (gate_error)
        return fail(*gate_error);
      return {};
    };
    s.start_logging = [this] { calls.push_back("logging"); };
    s.set_dpi_awareness = [this] { calls.push_back("dpi"); };
    s.ensure_single_instance = [this](std::uint64_t code) -> Result<SingleInstance> {
      calls.push_back("mutex " + std::to_string(code));
      if (mutex_error)
        return fail(*mutex_error);
      if (already_running)
        return SingleInstance{AlreadyRunning{}};
      return SingleInstance{InstanceOwner{std::make_unique<RecordedHandle>(calls)}};
    };
    s.co_initialize = [this]() -> Result<void> {
      calls.push_back("CoInitializeEx");
      if (com_error)
        return fail(*com_error);
      return {};
    };
    s.co_uninitialize = [this] { calls.push_back("CoUninitialize"); };
    s.create_window = [this]() -> Result<std::unique_ptr<platform::TopLevelWindow>> {
      calls.push_back("create window");
      if (window_error)
        return fail(*window_error);
      return create_settings_window(clock);
    };
    s.destroy_window = [this](std::unique_ptr<platform::TopLevelWindow> window) {
      calls.push_back("DestroyWindow");
      window.reset();
    };
    s.init_backend = [this]() -> std::unique_ptr<SettingsBackend> {
      calls.push_back("init_backend");
      return std::make_unique<RecordedBackend>(calls);
    };
    s.create_webview = [this](platform::TopLevelWindow& window, UiEventSender) -> Result<std::unique_ptr<PageHost>> {
      calls.push_back("create_webview");
      EXPECT_TRUE(window.host_child_rect()) << "the host child exists before the page";
      if (webview_error)
        return fail(*webview_error);
      return std::make_unique<RecordedPage>(calls);
    };
    s.start_poll_thread = [this](UiEventSender, channels::Receiver<PollWake>) {
      calls.push_back("start poll");
      return PollThread{[this] { calls.push_back("join poll"); }};
    };
    s.run_loop = [this](UiState& state, channels::Receiver<UiEvent>&, channels::Sender<PollWake>) -> Result<void> {
      calls.push_back("loop pane " + std::to_string(state.current_pane) + (state.pending_update_check ? " check" : ""));
      // The watchdog runs from before the loop.
      EXPECT_TRUE(state.main_window->kill_timer(first_paint_timer));
      if (loop_error)
        return fail(*loop_error);
      return {};
    };
    s.show_error_box = [this](std::optional<std::uint64_t> owner, std::string_view text) {
      calls.push_back(std::string(owner ? "owned box: " : "box: ") + std::string(text));
    };
    return s;
  }

  Calls run(std::vector<std::string> arguments) {
    calls.clear();
    arguments.insert(arguments.begin(), "tessaline-settings");
    settings_main(arguments, services());
    return calls;
  }

  tessaline::testing::PrivateRuntimeFolder runtime;
  ManualClock clock;
  Calls calls;
  std::optional<std::string> gate_error, mutex_error, com_error, window_error, webview_error, loop_error;
  bool already_running = false;
};

TEST_F(SettingsMainTest, StartsInOrderAndTearsDownInReverse) {
  EXPECT_EQ(run({"--check-updates"}),
            (Calls{"gate", "logging", "dpi", "mutex 5", "CoInitializeEx", "create window", "init_backend",
                   "create_webview", "start poll", "loop pane 3 check", "join poll", "stop recording", "drop webview",
                   "drop backend", "DestroyWindow", "CoUninitialize", "close mutex"}));
}

TEST_F(SettingsMainTest, EachFailureUndoesWhatWasDoneAndShowsOneBox) {
  gate_error = "an update is being installed";
  EXPECT_EQ(run({}), (Calls{"gate"})) << "only the line on standard error";
  gate_error.reset();

  already_running = true;
  EXPECT_EQ(run({"--touch"}), (Calls{"gate", "logging", "dpi", "mutex 3"}));
  already_running = false;

  mutex_error = "Access is denied. (os error 5)";
  EXPECT_EQ(run({}), (Calls{"gate", "logging", "dpi", "mutex 0", "box: Access is denied. (os error 5)"}));
  mutex_error.reset();

  com_error = "CoInitializeEx failed: 0x80010106";
  EXPECT_EQ(run({}), (Calls{"gate", "logging", "dpi", "mutex 0", "CoInitializeEx", "close mutex",
                            "box: CoInitializeEx failed: 0x80010106"}));
  com_error.reset();

  window_error = "register Tessaline Settings window: Class already exists. (os error 1410)";
  EXPECT_EQ(run({}), (Calls{"gate", "logging", "dpi", "mutex 0", "CoInitializeEx", "create window", "CoUninitialize",
                            "close mutex", "box: " + *window_error}));
  window_error.reset();

  webview_error = "Could not start Microsoft Edge WebView2 Runtime";
  EXPECT_EQ(run({}), (Calls{"gate", "logging", "dpi", "mutex 0", "CoInitializeEx", "create window", "init_backend",
                            "create_webview", "drop backend", "DestroyWindow", "CoUninitialize", "close mutex",
                            "box: " + *webview_error}));
  webview_error.reset();

  loop_error = "Tessaline Settings did not finish loading in WebView2.";
  EXPECT_EQ(run({"--mapping"}),
            (Calls{"gate", "logging", "dpi", "mutex 2", "CoInitializeEx", "create window", "init_backend",
                   "create_webview", "start poll", "loop pane 1", "join poll", "stop recording", "drop webview",
                   "drop backend", "DestroyWindow", "CoUninitialize", "close mutex", "box: " + *loop_error}));
}

// A recording still running when the loop ends goes with the program's own backend: no state, no hook, and the
// window loses its mark before it is destroyed.
TEST_F(SettingsMainTest, TheProgramsExitEndsARunningRecordingSilently) {
  auto s = services();
  s.init_backend = [this]() -> std::unique_ptr<SettingsBackend> {
    calls.push_back("init_backend");
    return std::make_unique<NativeBackend>(default_native_backend_services(), std::make_shared<StatusSlot>(),
                                           BackendState{});
  };
  bool marked_at_destroy = true;
  s.destroy_window = [&](std::unique_ptr<platform::TopLevelWindow> window) {
    marked_at_destroy = window->has_property(shell::recording_shortcut_property);
    window.reset();
  };
  s.run_loop = [](UiState& state, channels::Receiver<UiEvent>&, channels::Sender<PollWake>) -> Result<void> {
    (void)state.main_window->set_foreground();
    EXPECT_TRUE(state.backend->start_shortcut_recording(state, "r1"));
    EXPECT_TRUE(shortcut_recording_active());
    EXPECT_TRUE(state.main_window->has_property(shell::recording_shortcut_property));
    return fail("the loop ended");
  };
  settings_main(std::vector<std::string>{"tessaline-settings"}, std::move(s));
  EXPECT_FALSE(shortcut_recording_active());
  EXPECT_FALSE(marked_at_destroy);
  EXPECT_EQ(calls.back(), "box: the loop ended") << "an error end too";
}

} // namespace
} // namespace tessaline::settings_app
