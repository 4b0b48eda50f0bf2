/*
 * Runs the tray loop against a headless host and checks what a user, another program or the
 * coordinator would see of it. A test fills the shared status record and the fake services, calls
 * start(), then steers the loop with text requests through ask() and window messages through
 * post(). Results come back as a JSON dump of the menu, as commands in a channel and as fields the
 * fakes write. The loop has its own thread, so a started loop must be joined through quit() or
 * finish() before the fixture goes away. The last tests use the settings launcher and the tray
 * host directly.
 */
#include "app/tray/tray_loop.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tray/embedded_icon.hpp"
#include "platform/named_event.hpp"
#include "platform/program_launch.hpp"
#include "platform/tray_host.hpp"
#include "platform/window_messages.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::tray {
namespace {

using namespace std::chrono_literals;
using C = core::CoordinatorCommand;

// The menu item with this id anywhere in a tray dump (null when there is none).
nlohmann::json find(const nlohmann::json& items, std::string_view id) {
  // Depth first: an item's own id is compared before its children are searched. The match is
  // returned as a copy, so it stays valid after the dump is gone.
  for (const auto& item : items) {
    if (item["id"] == id)
      return item;
    if (item.contains("children"))
      if (auto child = find(item["children"], id); !child.is_null())
        return child;
  }
  return nullptr;
}

// Lists the top level only, not the children of a visible submenu. Separators have an empty id, so
// they are written as "-" to keep their places in a comparison.
std::vector<std::string> shown_ids(const nlohmann::json& items) {
  std::vector<std::string> ids;
  for (const auto& item : items)
    if (item["visible"] == true)
      ids.push_back(item["kind"] == "separator" ? "-" : item["id"].get<std::string>());
  return ids;
}

records::DeviceEntry device(std::string id, std::string name, bool trusted, bool busy, bool wired) {
  records::DeviceEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.trusted = trusted;
  entry.busy = busy;
  entry.wired = wired;
  return entry;
}

// The real headless tray in a private runtime folder, its loop on a thread of its own, driven the way another
// program would: over tray.sock and window messages. The timer is long, so only the test's requests make passes.
class TrayLoopTest : public ::testing::Test {
protected:
  // The fakes capture this and run on the loop thread, so the fields they touch must outlive the
  // loop. A test sets a field such as save_error_ before it sends the request that makes the loop
  // read it.
  TrayLoopTest() {
    services_.language = records::UiLanguage::English;
    services_.own_pid = 4242;
    services_.timer = 1h;
    services_.settings = SettingsWindowServices{
        [this] {
          // Counts each question, also one answered with false, so focused_ is the number of
          // attempts to bring the window forward, not of successes.
          ++focused_;
          return settings_running_;
        },
        [] { return std::optional<std::filesystem::path>("/opt/tessaline"); },
        [this](const std::filesystem::path& program, const std::vector<std::string>& arguments) -> Result<void> {
          EXPECT_EQ(program, "/opt/tessaline/tessaline-settings");
          // A set launch_error_ returns before anything is recorded: launched_ and
          // settings_running_ keep their values.
          if (launch_error_)
            return fail("{}", *launch_error_);
          launched_.push_back(arguments);
          // After one successful launch the focus question is answered with true, so a later plain
          // open finds a running window instead of starting another.
          settings_running_ = true;
          return {};
        }};
    // A real named event, not a fake: a test can open the same name itself and see what the loop
    // did to it.
    services_.open_quit_event = [] { return platform::open_named_event(settings_quit_event_name); };
    services_.save_pencil_mapping = [this](config::PencilMapping mapping) -> Result<void> {
      // Recorded before the error is looked at, so saved_ lists attempts, failed ones included.
      saved_.push_back(mapping);
      if (save_error_)
        return fail("{}", *save_error_);
      return {};
    };
    services_.elevated_foreground = [this] { return elevated_; };
    services_.update.unavailable = false;
    services_.update.find_pending_handoff = [] { return Result<std::optional<PendingHandOver>>(std::nullopt); };
  }

  // Builds the host and the channels on the test thread and starts the loop last. Messages can
  // therefore be posted as soon as this returns, even if the loop has not made its first pass. A
  // further call replaces the channels but keeps the status record. The earlier loop must have
  // been joined by then, because assigning to a joinable std::thread terminates the process.
  void start(bool open_settings = false, std::optional<update::ActiveUpdateJob> job = std::nullopt,
             std::optional<core::TrayBarrier> barrier = std::nullopt) {
    auto host = platform::create_tray_host(listener_window_class);
    ASSERT_TRUE(host) << host.error().message;
    host_ = std::move(*host);
    auto [commands, receiver] = core::make_command_channel();
    commands_ = std::move(receiver);
    auto [power, power_receiver] = channels::watch(core::PowerSessionState{});
    power_ = std::move(power_receiver);
    TrayInputs inputs{status_,        std::move(commands), open_settings,
                      std::move(job), std::move(barrier),  std::move(power)};
    // The lambda is mutable so that it can move the captured inputs on into run_tray; host_ and
    // services_ are reached through this.
    loop_ = std::thread(
        [this, inputs = std::move(inputs)]() mutable { result_ = run_tray(*host_, std::move(inputs), services_); });
  }

  // The join has to come before the read: the loop thread writes result_ when run_tray returns,
  // and joining makes that write visible here.
  Result<TrayOutcome> finish() {
    loop_.join();
    return result_;
  }

  // A failed exchange becomes text as well, so a comparison with "ok" prints the reason.
  std::string ask(std::string_view request) {
    auto answer = platform::ask_tray(request, 5s);
    return answer ? *answer : "failed: " + answer.error().message;
  }

  // An answer that is not JSON, such as "failed: ...", makes parse throw rather than pass for an
  // empty menu.
  nlohmann::json dump() { return nlohmann::json::parse(ask("dump")); }

  // A message of no meaning to the listener: one pass of the loop, so one refresh.
  void pass() { post(0x0400); }

  // Asks for two things: the call worked, and a window of that class was there to take the
  // message. The second is false once the host is gone.
  void post(std::uint64_t message, std::uint64_t wparam = 0) {
    auto posted = platform::post_window_message(listener_window_class, {message, wparam, 0});
    ASSERT_TRUE(posted && *posted);
  }

  // The loop thread uses the same record, so the change is made under its lock, held until this
  // returns. The menu follows at a later refresh, which is why tests call pass() afterwards.
  template <typename Change> void change_status(Change&& change) {
    auto status = records::lock_status(*status_);
    ASSERT_TRUE(status);
    change(**status);
  }

  // Takes what is queued now and does not wait. After quit() the loop has been joined, so nothing
  // more can arrive and the list is complete for that run.
  std::vector<C> received() {
    std::vector<C> commands;
    while (auto command = commands_->try_recv())
      commands.push_back(std::move(*command));
    return commands;
  }

  // The "ok" only says that the click was taken. The join then waits for run_tray to return, and
  // the outcome must be a plain Quit, not a hand-over.
  void quit() {
    EXPECT_EQ(ask("click quit"), "ok");
    auto result = finish();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, TrayOutcome{Quit{}});
  }

  // Declared first so that it is destroyed last: the host and the loop thread need the private
  // runtime folder until they are gone.
  testing::PrivateSession session_;
  std::shared_ptr<records::SharedStatus> status_ = std::make_shared<records::SharedStatus>();
  TrayServices services_;
  bool settings_running_ = false;
  int focused_ = 0;
  std::vector<std::vector<std::string>> launched_;
  std::optional<std::string> launch_error_;
  std::vector<config::PencilMapping> saved_;
  std::optional<std::string> save_error_;
  bool elevated_ = false;
  std::unique_ptr<platform::TrayHost> host_;
  std::optional<core::CommandReceiver> commands_;
  std::optional<core::PowerSessionReceiver> power_;
  std::thread loop_;
  // Starts as an error, so a loop that never ran cannot look like a success.
  Result<TrayOutcome> result_ = fail("loop did not run");
};

// The dump holds hidden items too. The first comparison therefore fixes the order of the whole
// menu, and shown_ids() then fixes what a user sees of it.
TEST_F(TrayLoopTest, TheMenuIsBuiltInOrderWithTheConnectionItemsHidden) {
  start();
  const auto shown = dump();
  EXPECT_EQ(shown["tooltip"], "Tessaline — looking for iPads");
  const auto& menu = shown["menu"];
  std::vector<std::string> ids;
  for (const auto& item : menu)
    ids.push_back(item["kind"].get<std::string>() + ":" + item["id"].get<std::string>());
  EXPECT_EQ(ids,
            (std::vector<std::string>{"plain:status", "plain:disconnect", "submenu:connect", "plain:pair",
                                      "plain:reconnect", "separator:", "submenu:pencil", "separator:", "plain:settings",
                                      "plain:check-updates", "plain:about", "separator:", "plain:quit"}));
  // Nothing in the record yet: only Pair iPad… of the connection items.
  EXPECT_EQ(shown_ids(menu), (std::vector<std::string>{"status", "pair", "-", "pencil", "-", "settings",
                                                       "check-updates", "about", "-", "quit"}));
  EXPECT_EQ(find(menu, "status")["text"], "Not connected");
  EXPECT_EQ(find(menu, "status")["enabled"], false);
  const auto pencil = find(menu, "pencil")["children"];
  ASSERT_EQ(pencil.size(), 2u);
  EXPECT_EQ(pencil[0]["kind"], "check");
  EXPECT_EQ(pencil[0]["text"], "Absolute");
  EXPECT_EQ(pencil[0]["checked"], true);
  EXPECT_EQ(pencil[1]["checked"], false);
  EXPECT_EQ(find(menu, "check-updates")["text"], "Check for Updates…");
  const auto icon = shown["icon"];
  EXPECT_EQ(icon["width"], 256);
  EXPECT_EQ(icon["height"], 256);
  EXPECT_EQ(icon["bytes"], 262'144);
  // The dump gives a digest in place of the pixels, so the same 262,144 bytes are hashed here for
  // the comparison.
  EXPECT_EQ(icon["sha256"], hex_encode(crypto::sha256(decode_embedded_icon().rgba)));
  quit();
}

// The record offers version 1.2.3 from the start, yet the update item must be missing both before
// and after the refresh: an offer does not bring it back when updates are unavailable.
TEST_F(TrayLoopTest, ChineseTextsAndNoUpdateItemWhenUpdatesAreUnavailable) {
  services_.language = records::UiLanguage::Chinese;
  services_.update.unavailable = true;
  services_.update.find_pending_handoff = []() -> Result<std::optional<PendingHandOver>> {
    ADD_FAILURE() << "no hand-over is looked for";
    return std::nullopt;
  };
  change_status([](records::StatusRecord& record) {
    record.discovered_devices = {device("ble:1", "Studio", false, true, false)};
    record.update_state = records::PublishedUpdateState{
        records::AvailableUpdateState{1, records::UpdateInfo{"1.2.3", "https://example.invalid/u"}}};
  });
  start();
  auto menu = dump()["menu"];
  EXPECT_EQ(dump()["tooltip"], "Tessaline — 正在搜索 iPad");
  EXPECT_EQ(find(menu, "status")["text"], "未连接");
  EXPECT_EQ(find(menu, "connect")["text"], "连接 iPad");
  EXPECT_EQ(find(menu, "pencil")["text"], "Pencil 模式");
  EXPECT_EQ(find(menu, "pencil-relative")["text"], "相对");
  EXPECT_EQ(find(menu, "quit")["text"], "退出 Tessaline");
  EXPECT_TRUE(find(menu, "check-updates").is_null());
  pass();
  menu = dump()["menu"];
  EXPECT_EQ(find(menu, "device:ble:1")["text"], "Studio（已连接到其他电脑）");
  EXPECT_TRUE(find(menu, "check-updates").is_null());
  quit();
}

TEST_F(TrayLoopTest, TheRefreshFollowsTheRecord) {
  start();
  change_status([](records::StatusRecord& record) {
    // The wire wins over the other flags: usb:1 is busy and untrusted like ble:busy, but it is
    // wired, so it is labelled USB-C and stays enabled. The two ble:paired rows share one id, and
    // the first name, Studio, is the one kept.
    record.discovered_devices = {
        device("ble:busy", "Busy", false, true, false), device("usb:1", "iPad13,4", false, true, true),
        device("ble:paired", "Studio", true, false, false), device("ble:paired", "Studio again", true, false, false)};
    record.reconnect_target = "ble:paired";
  });
  pass();
  auto shown = dump();
  auto menu = shown["menu"];
  EXPECT_EQ(shown_ids(menu), (std::vector<std::string>{"status", "connect", "pair", "reconnect", "-", "pencil", "-",
                                                       "settings", "check-updates", "about", "-", "quit"}));
  // The record is copied under the lock and the expected line is worked out from the copy, so the
  // test follows status_line() without repeating its wording.
  records::StatusRecord copy;
  change_status([&](records::StatusRecord& record) { copy = record; });
  const auto text = records::status_line(copy, records::UiLanguage::English);
  EXPECT_EQ(find(menu, "status")["text"], text);
  EXPECT_EQ(shown["tooltip"], "Tessaline — " + text);
  const auto devices = find(menu, "connect")["children"];
  ASSERT_EQ(devices.size(), 3u); // the second row of one id is left out
  EXPECT_EQ(devices[0]["text"], "Busy (Connected to another computer)");
  EXPECT_EQ(devices[0]["enabled"], false);
  EXPECT_EQ(devices[1]["text"], records::device_display_label("iPad13,4") + " (USB-C)");
  EXPECT_EQ(devices[1]["enabled"], true);
  EXPECT_EQ(devices[2]["text"], "Studio (Paired)");

  // Connected over the cable: only Disconnect; an elevated window in front changes the status line.
  elevated_ = true;
  change_status([](records::StatusRecord& record) {
    record.connected = true;
    record.connection_state = records::ConnectionState::connected("iPad");
    record.transport = records::TransportKind::Usb;
    record.pencil_mapping = config::PencilMapping::Relative;
  });
  pass();
  shown = dump();
  menu = shown["menu"];
  EXPECT_EQ(shown_ids(menu), (std::vector<std::string>{"status", "disconnect", "-", "pencil", "-", "settings",
                                                       "check-updates", "about", "-", "quit"}));
  EXPECT_EQ(find(menu, "status")["text"], "Switch to a non-administrator window to use the pointer");
  EXPECT_EQ(shown["tooltip"], "Tessaline — Switch to a non-administrator window to use the pointer");
  EXPECT_EQ(find(menu, "pencil-relative")["checked"], true);
  EXPECT_EQ(find(menu, "pencil-absolute")["checked"], false);
  quit();
  // Neither the refreshes nor the quit click sends the coordinator anything.
  EXPECT_TRUE(received().empty());
}

// The record has to change halfway: Connect and Reconnect can be clicked only while idle,
// Disconnect only while connected.
TEST_F(TrayLoopTest, ConnectionItemsBecomeTheirCommands) {
  change_status([](records::StatusRecord& record) {
    record.discovered_devices = {device("ble:A1", "Studio", true, false, false)};
    record.paired_devices = record.discovered_devices;
    record.reconnect_target = "ble:A1";
  });
  // Set before start(), so the window counts as running and the device item brings it forward
  // instead of launching a program.
  settings_running_ = true;
  start();
  pass();
  EXPECT_EQ(ask("click device:ble:A1"), "ok");
  EXPECT_EQ(ask("click reconnect"), "ok");
  change_status([](records::StatusRecord& record) {
    record.connected = true;
    record.connection_state = records::ConnectionState::connected("Studio");
    record.transport = records::TransportKind::Bluetooth;
  });
  pass();
  EXPECT_EQ(ask("click disconnect"), "ok");
  EXPECT_EQ(ask("click device:ble:A1"), "error: no enabled menu entry device:ble:A1"); // hidden now
  quit();
  auto commands = received();
  ASSERT_EQ(commands.size(), 3u);
  const auto& chosen = std::get<C::SelectDevice>(commands[0].variant);
  EXPECT_EQ(chosen.device_id, "ble:A1");
  // The bound tells milliseconds from seconds: the same moment in seconds is about 1.7 billion, a
  // thousand times too small to pass.
  EXPECT_GT(chosen.time.requested_at_unix_ms, 1'700'000'000'000u);
  EXPECT_TRUE(std::holds_alternative<C::ReconnectLast>(commands[1].variant));
  const auto& disconnect = std::get<C::SelectDevice>(commands[2].variant);
  // A disconnect is the same command as a choice of device, with the id left empty.
  EXPECT_EQ(disconnect.device_id, std::nullopt);
  // Equal times are allowed, since both clicks can fall within one millisecond.
  EXPECT_GE(disconnect.time.requested_at_unix_ms, chosen.time.requested_at_unix_ms);
  // The device item also brought the running settings window forward.
  EXPECT_EQ(focused_, 1);
  EXPECT_TRUE(launched_.empty());
}

// The save decides. The first click names the current mapping and does nothing, the second is
// saved and sent, the third is tried and fails. That gives two entries in saved_ but one command,
// and after the failure the record and the menu mark still say Relative.
TEST_F(TrayLoopTest, PencilModeIsSavedBeforeItIsSent) {
  testing::LogCapture log;
  start();
  EXPECT_EQ(ask("click pencil-absolute"), "ok"); // already current: nothing is saved or sent
  auto menu = dump()["menu"];
  EXPECT_EQ(find(menu, "pencil-absolute")["checked"], true);
  EXPECT_EQ(ask("click pencil-relative"), "ok");
  // No pass() is needed here: the mark has to be right by the time the next request after the
  // click is answered.
  menu = dump()["menu"];
  EXPECT_EQ(find(menu, "pencil-relative")["checked"], true);
  EXPECT_EQ(find(menu, "pencil-absolute")["checked"], false);
  save_error_ = "config.toml is read-only";
  EXPECT_EQ(ask("click pencil-absolute"), "ok");
  menu = dump()["menu"];
  EXPECT_EQ(find(menu, "pencil-relative")["checked"], true); // the old mapping keeps its mark
  EXPECT_EQ(find(menu, "pencil-absolute")["checked"], false);
  quit();
  EXPECT_EQ(saved_, (std::vector{config::PencilMapping::Relative, config::PencilMapping::Absolute}));
  auto commands = received();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(std::get<C::SetPencilMode>(commands[0].variant).mode, config::PencilMapping::Relative);
  change_status(
      [](records::StatusRecord& record) { EXPECT_EQ(record.pencil_mapping, config::PencilMapping::Relative); });
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning [tray] failed to save Pencil mode (Absolute): config.toml is read-only"),
            lines.end());
}

// The first run asks for focus, gets false and launches without arguments. About and Check for
// Updates name a pane, so they launch without asking for focus. Settings, the left click and Pair
// name none and find the window running. With version 1.2.3 on offer the update item opens
// --general instead of --check-updates. Four launches and four focus questions result.
TEST_F(TrayLoopTest, MenuItemsOpenTheSettingsWindowOnTheirPanes) {
  start(true); // the first run opens the window
  EXPECT_EQ(ask("click about"), "ok");
  EXPECT_EQ(ask("click check-updates"), "ok");
  EXPECT_EQ(ask("click settings"), "ok"); // running: brought forward
  EXPECT_EQ(ask("left-click"), "ok");
  EXPECT_EQ(ask("click pair"), "ok");
  change_status([](records::StatusRecord& record) {
    record.update_state = records::PublishedUpdateState{
        records::AvailableUpdateState{1, records::UpdateInfo{"1.2.3", "https://example.invalid/u"}}};
  });
  pass();
  EXPECT_EQ(find(dump()["menu"], "check-updates")["text"], "Version 1.2.3 Available…");
  EXPECT_EQ(ask("click check-updates"), "ok");
  change_status([](records::StatusRecord& record) {
    // Replaces the offer, so the item must drop the version and go back to its plain label.
    record.update_state = records::PublishedUpdateState{records::CurrentUpdateState{2}};
  });
  pass();
  EXPECT_EQ(find(dump()["menu"], "check-updates")["text"], "Check for Updates…");
  quit();
  EXPECT_EQ(launched_, (std::vector<std::vector<std::string>>{{}, {"--about"}, {"--check-updates"}, {"--general"}}));
  EXPECT_EQ(focused_, 4); // the first run's open, Settings…, the left click and Pair iPad…
}

TEST_F(TrayLoopTest, AMissingSettingsProgramIsOnlyLogged) {
  launch_error_ = "No such file or directory (os error 2)";
  testing::LogCapture log;
  start();
  // The answer tells that the item was clicked, not that the program started, so it is "ok" here
  // too.
  EXPECT_EQ(ask("click about"), "ok");
  quit();
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning [tray] failed to launch settings (/opt/tessaline/tessaline-settings): No such file or "
                      "directory (os error 2)"),
            lines.end());
}

TEST_F(TrayLoopTest, QuitTellsTheSettingsWindowToCloseAndTheNextRunClearsIt) {
  // Opened by name before the loop starts, so this one handle sees the state change three times:
  // set here, reset by the starting loop, set again by the Quit item.
  auto watcher = platform::open_named_event(settings_quit_event_name);
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->set()); // left signalled by an earlier run
  start();
  EXPECT_NE(ask("dump"), ""); // the loop runs, so the event was reset
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(false));
  quit();
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(true));
}

TEST_F(TrayLoopTest, TheQuitMessageEndsTheLoopWithoutClosingTheSettingsWindow) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    start();
    // The loop must be answering before the signal is raised. By default either signal ends the
    // process, which here is the test itself.
    EXPECT_NE(ask("dump"), "");
    std::raise(signal);
    auto result = finish();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, TrayOutcome{Quit{}});
    // start() creates the new host before it replaces host_, and a second tray in one runtime
    // folder is refused, so the old host must go first.
    host_.reset();
    auto watcher = platform::open_named_event(settings_quit_event_name);
    ASSERT_TRUE(watcher);
    EXPECT_EQ((*watcher)->is_set(), Result<bool>(false));
  }
}

TEST_F(TrayLoopTest, ListenerMessagesBecomeCommandsAndClosedChannelsDropThem) {
  start();
  post(platform::wm_displaychange);
  post(control_inbox_message);
  // The session change travels over the power channel, not as a command. Hence two commands arrive
  // for three messages, and power_ holds the new state.
  post(platform::wm_wtssession_change, 7);
  EXPECT_NE(ask("dump"), ""); // answered after the messages above were handled
  quit();
  auto commands = received();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<C::DisplayChanged>(commands[0].variant));
  EXPECT_TRUE(std::holds_alternative<C::ControlInbox>(commands[1].variant));
  EXPECT_EQ((core::PowerSessionState{0, true, false}), power_->borrow());

  host_.reset();
  start();
  // From here on the loop has nobody to send to. It must carry on all the same: answer requests,
  // take the display message and quit normally.
  commands_.reset(); // the coordinator has ended
  EXPECT_EQ(ask("click pencil-relative"), "ok");
  // Refused because nothing is connected and the item is hidden, not because of the closed
  // channel.
  EXPECT_EQ(ask("click disconnect"), "error: no enabled menu entry disconnect");
  post(platform::wm_displaychange);
  quit();
}

TEST_F(TrayLoopTest, UnknownRequestsAreRefusedAndChangeNothing) {
  start();
  // One request for each way to miss: an unknown id, a submenu, an empty id, which is what
  // separators have, and a disabled item. Only the start of the answer is compared, because the
  // rest repeats the id.
  for (const auto* request : {"click nothing-like-this", "click pencil", "click ", "click status"})
    EXPECT_EQ(ask(request).rfind("error: no enabled menu entry", 0), 0u) << request;
  // A menu id is accepted only behind "click"; on its own it is no request.
  EXPECT_EQ(ask("quit"), "error: unknown request");
  quit();
  EXPECT_TRUE(received().empty());
}

TEST_F(TrayLoopTest, AnUpdateRestartOpensTheGeneralPaneOnlyWhenTheJobAsks) {
  services_.update.confirm_startup = [](const update::ActiveUpdateJob&) { return Result<void>{}; };
  services_.update.lock_released = [](const update::ActiveUpdateJob&) { return Result<void>{}; };
  for (const bool reopen : {true, false}) {
    SCOPED_TRACE(reopen);
    launched_.clear();
    auto barrier = core::make_update_startup_barrier();
    // The signal is queued before the loop starts, so start-up finds it at once and no coordinator
    // thread is needed.
    ASSERT_EQ(barrier.coordinator.startup_finished.try_send(core::Signal{}), channels::TrySend::Sent);
    // The open-settings flag is true in both rounds, so the last field of the job alone decides:
    // true launches with --general, false launches nothing.
    start(true, update::ActiveUpdateJob{"/jobs/1", "job-1", "token", "/opt/tessaline", reopen},
          std::move(barrier.tray));
    quit();
    EXPECT_TRUE(barrier.coordinator.commitment.try_recv());
    EXPECT_EQ(launched_,
              reopen ? std::vector<std::vector<std::string>>{{"--general"}} : std::vector<std::vector<std::string>>{});
    EXPECT_EQ(focused_, 0); // the open-settings flag of a normal start is not used
    host_.reset();
  }
}

TEST_F(TrayLoopTest, AFailedUpdateStartUpEndsTheTray) {
  // A job without a barrier makes run_tray return an error by itself, so no quit click is sent and
  // finish() just joins.
  start(false, update::ActiveUpdateJob{"/jobs/1", "job-1", "token", "/opt/tessaline", false});
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "missing coordinator startup barrier");
}

TEST_F(TrayLoopTest, AnAcceptedHandOverEndsTheLoopWithTheJob) {
  const update::ActiveUpdateJob job{"/jobs/2", "job-2", "token", "/opt/tessaline", false};
  // Written here and read on the loop thread, hence atomic. The service captures it and the job by
  // reference, which holds because finish() joins the loop before they go out of scope.
  std::atomic<bool> offered = false;
  services_.update.find_pending_handoff = [&]() -> Result<std::optional<PendingHandOver>> {
    if (!offered)
      return std::nullopt;
    return PendingHandOver{job, 4242};
  };
  start();
  EXPECT_NE(ask("dump"), "");
  // The earlier dump was answered without an offer; the pass below makes the loop look again and
  // find one.
  offered = true;
  pass();
  // The coordinator's side: take the offer and answer it.
  std::optional<C> command;
  // The loop thread sends the command some time after the pass was posted, so the test polls until
  // it is there.
  while (!(command = commands_->try_recv()))
    std::this_thread::yield();
  // Must be sent before finish(): the loop ends with the job only once the offer has been
  // accepted.
  EXPECT_TRUE(std::get<C::ApplyUpdate>(command->variant).reply.send(core::Signal{}));
  auto result = finish();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, TrayOutcome{HandOver{job}});
  // Unlike the Quit item, a hand-over leaves the event unset.
  auto watcher = platform::open_named_event(settings_quit_event_name);
  ASSERT_TRUE(watcher);
  EXPECT_EQ((*watcher)->is_set(), Result<bool>(false));
}

// The real launch of a settings program that reports its arguments through a pipe the test reads.
TEST(SettingsWindow, StartsTheProgramBesideTheReceiverWithThePane) {
  testing::ScratchFolder folder;
  const auto pipe = folder.path() / "arguments";
  // Opening a FIFO for reading blocks until a writer opens it, so next_arguments() waits for the
  // launched script without sleeping.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto program = folder.path() / "tessaline-settings";
  // The stream is a temporary and closes at the end of this statement. The script is then complete
  // and no longer open for writing, a state in which Linux would refuse to run it. $* joins the
  // arguments, so a launch without any prints [].
  std::ofstream(program) << "#!/bin/sh\necho \"[$*]\" > '" << pipe.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  auto services = platform_settings_window();
  // Answers that no window is running, so the second open, which names no pane, launches the
  // program too.
  services.focus_running = [] { return false; };
  services.own_folder = [&] { return std::optional(folder.path()); };
  const auto next_arguments = [&] {
    std::ifstream in(pipe);
    std::string line;
    std::getline(in, line);
    return line;
  };
  open_settings_window(services, about_pane);
  EXPECT_EQ(next_arguments(), "[--about]");
  open_settings_window(services, std::nullopt);
  EXPECT_EQ(next_arguments(), "[]");
}

TEST(TrayHost, RefusesAPictureItsPixelsDoNotFill) {
  testing::PrivateSession session;
  auto host = platform::create_tray_host(listener_window_class);
  ASSERT_TRUE(host) << host.error().message;
  // A picture needs exactly width * height * 4 bytes: 2 x 2 takes 16, so 15 is too short and 20
  // too long. The last two rows do match that product with 0 bytes, yet an empty picture is
  // refused as well.
  const struct {
    std::size_t bytes;
    std::uint32_t width, height;
    bool accepted;
  } cases[] = {{16, 2, 2, true}, {15, 2, 2, false}, {20, 2, 2, false}, {0, 0, 0, false}, {0, 0, 5, false}};
  for (const auto& c : cases) {
    const auto shown = (*host)->set_icon({std::vector<std::uint8_t>(c.bytes, 1), c.width, c.height});
    EXPECT_EQ(shown.has_value(), c.accepted) << c.bytes << " bytes for " << c.width << "x" << c.height;
  }
}

TEST(TrayHost, OnlyOneTrayPerRuntimeFolderAndNoneAfterIt) {
  testing::PrivateSession session;
  {
    // The host lives only inside this block. Its end takes the window away, which the checks after
    // it rely on.
    auto first = platform::create_tray_host(listener_window_class);
    ASSERT_TRUE(first);
    EXPECT_TRUE(platform::window_exists(listener_window_class));
    auto second = platform::create_tray_host(listener_window_class);
    EXPECT_FALSE(second);
  }
  EXPECT_FALSE(platform::window_exists(listener_window_class));
  // A missing window is not an error: the call succeeds and reports false. A tray request, by
  // contrast, fails.
  auto posted = platform::post_window_message(listener_window_class, {platform::wm_displaychange, 0, 0});
  ASSERT_TRUE(posted);
  EXPECT_FALSE(*posted);
  EXPECT_FALSE(platform::ask_tray("dump", 1s));
}

TEST(TrayHost, FilesLeftByAKilledReceiverAreTakenOver) {
  testing::PrivateSession session;
  const auto folder = session.runtime() / "tessaline";
  std::filesystem::create_directories(folder);
  // Plain files stand where the host wants its sockets. A Unix socket cannot be bound to a path
  // that exists, so creating the host has to clear them first.
  for (const auto* name : {"tray.sock", "TessalineDisplayChangeListener.sock"})
    std::ofstream(folder / name) << "stale";
  auto host = platform::create_tray_host(listener_window_class);
  ASSERT_TRUE(host) << host.error().message;
  EXPECT_TRUE(platform::window_exists(listener_window_class));
}

} // namespace
} // namespace tessaline::tray
