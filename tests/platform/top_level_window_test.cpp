/*
 * Drives a real top-level window from its own thread and from outside it, and checks what each
 * side sees. The fixture registers a window procedure that logs message numbers, creates one
 * window, and offers a helper that sends a text request from a second thread while the window's
 * thread keeps taking messages. Timers, geometry, posted messages, lookup by class and published
 * properties are then checked through the returned messages, the JSON dump and the log. A test has
 * to call `make` before it touches the window, and destroys the window early where it checks what
 * is left afterwards.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foreground_window.hpp"
#include "platform/runtime_directory.hpp"
#include "platform/top_level_window.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Besides naming the class, this is the key by which other threads and processes reach the window:
// lookups, requests, posts and the `.props` path below are given the same string.
constexpr std::string_view test_class = "Tessaline.Test.Window";

// A window of a test class whose procedure records what it is sent.
class WindowHostTest : public ::testing::Test {
protected:
  void make(const Clock& clock) {
    ASSERT_TRUE(register_window_class({std::string(test_class), 0, [this](TopLevelWindow& window, WindowCall& call) {
                                         // The number is logged before the default handling runs,
                                         // so messages sent from within that handling come later
                                         // in the log. Closing relies on this: WM_CLOSE is logged
                                         // first and the WM_DESTROY it leads to comes last.
                                         sent_.push_back(call.message.message);
                                         return window.default_procedure(call);
                                       }}));
    auto made = create_top_level_window(test_class, {"Test", 0, {10, 20, 410, 320}}, clock);
    ASSERT_TRUE(made) << made.error().message;
    window_ = std::move(*made);
  }
  // Asked from another thread while this one waits for messages, which `taken` collects.
  std::string ask(std::string request, std::vector<WindowMessage>* taken = nullptr) {
    // Written by the asking thread and read after the join, so it needs no lock.
    std::string answer;
    std::thread asker([&] {
      // The marker message wm_app + 5 is posted after the reply or the failure is in hand, so the
      // loop below cannot end while the request is still open.
      auto reply = ask_window_host(test_class, request, 5s);
      // A failed request becomes ordinary text, so a comparison in a test fails with the reason
      // shown.
      answer = reply ? *reply : "failed: " + reply.error().message;
      (void)window_->poster()({wm_app + 5, 0, 0});
    });
    // Taking messages here is what lets the window serve the request. The loop ends on an error,
    // on a quit (an empty message) or on the marker, which is not passed on to `taken`.
    for (;;) {
      auto message = window_->get_message();
      if (!message || !*message || (*message)->message == wm_app + 5)
        break;
      if (taken != nullptr)
        taken->push_back(**message);
    }
    asker.join();
    return answer;
  }

  // Members are destroyed in reverse order: the window goes first, while the log its procedure
  // writes to and the runtime folder it publishes in still exist.
  testing::PrivateRuntimeFolder runtime_;
  std::vector<std::uint64_t> sent_;
  std::unique_ptr<TopLevelWindow> window_;
};

TEST_F(WindowHostTest, TimersRepeatOnTheRealClockUntilKilled) {
  make(system_clock());
  window_->set_timer(7, 20ms);
  const auto started = std::chrono::steady_clock::now();
  // A timer set once has to deliver twice. Only a lower time bound is checked afterwards, since a
  // loaded machine may deliver ticks late.
  for (int tick = 0; tick < 2; ++tick) {
    auto message = window_->get_message();
    ASSERT_TRUE(message && *message);
    EXPECT_EQ(**message, (WindowMessage{wm_timer, 7, 0}));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);
  EXPECT_TRUE(window_->kill_timer(7));
  // The first call removed timer 7, so the second finds nothing to kill and says so.
  EXPECT_FALSE(window_->kill_timer(7));
  EXPECT_EQ(json::parse(ask("dump"))["timers"], json::array());
}

TEST_F(WindowHostTest, SystemActionsReachTheProcedureAndTheDumpShowsTheirEffect) {
  ManualClock clock;
  make(clock);
  window_->set_property("Brantmoor.Tessaline.RecordingShortcut");
  EXPECT_EQ(ask("resize 500 400"), "ok");
  EXPECT_EQ(ask("move 30 40"), "ok");
  EXPECT_EQ(ask("dpi 144"), "ok");
  EXPECT_EQ(ask("activate"), "ok");
  EXPECT_EQ(ask("bogus"), "error: unknown request");
  // A known request with an unreadable number is refused without sending a message; the log
  // compared below has no trace of it or of the unknown request.
  EXPECT_EQ(ask("resize x 1"), "error: no numbers");
  const auto state = json::parse(ask("dump"));
  // The move keeps the size set by the resize: left 30 plus width 500 gives right 530, and top 40
  // plus height 400 gives bottom 440.
  EXPECT_EQ(state["window_rect"], json::parse(R"({"left":30,"top":40,"right":530,"bottom":440})"));
  EXPECT_EQ(state["client_rect"], json::parse(R"({"left":0,"top":0,"right":500,"bottom":400})"));
  EXPECT_EQ(state["dpi"], 144);
  EXPECT_EQ(state["foreground"], true);
  EXPECT_EQ(state["properties"], json::array({"Brantmoor.Tessaline.RecordingShortcut"}));
  // In order: the resize gives the first three messages, the move the next two, then one each for
  // the dpi change and the activation. The log is not cleared after `make`, so creating the window
  // must leave no entry either.
  EXPECT_EQ(sent_, (std::vector<std::uint64_t>{wm_getminmaxinfo, wm_size, wm_exitsizemove, wm_move, wm_exitsizemove,
                                               wm_dpichanged, wm_activate}));
  EXPECT_EQ(ask("close"), "ok");
  EXPECT_EQ(sent_.back(), wm_destroy) << "the default handling of WM_CLOSE destroys the window";
}

TEST_F(WindowHostTest, OtherProcessesFindTheWindowWithItsProcessAndState) {
  ManualClock clock;
  make(clock);
  window_->show(ShowCommand::show);
  window_->show(ShowCommand::minimize);
  std::optional<FoundWindow> found;
  // The lookup runs on another thread while this one takes messages, with the same marker as in
  // `ask` to end the loop.
  std::thread finder([&] {
    found = find_window(test_class);
    (void)window_->poster()({wm_app + 5, 0, 0});
  });
  for (;;) {
    auto message = window_->get_message();
    if (!message || !*message || (*message)->message == wm_app + 5)
      break;
  }
  finder.join();
  EXPECT_EQ(found, (FoundWindow{static_cast<std::uint32_t>(::getpid()), true, true}));
  EXPECT_EQ(ask("restore"), "ok");
  EXPECT_FALSE(window_->iconic());
  window_.reset();
  EXPECT_EQ(find_window(test_class), std::nullopt) << "gone with the window";
}

TEST_F(WindowHostTest, PostsFromOtherThreadsAndTheSocketComeInOrderAndQuitComesLast) {
  ManualClock clock;
  make(clock);
  auto poster = window_->poster();
  // Joined at once, so this post is in the queue before the next one is made and the expected
  // order is fixed.
  std::thread([&] { EXPECT_TRUE(poster({wm_app + 1, 1, 2})); }).join();
  // Called on the window's own thread with no loop running: unlike a request through `ask`, a post
  // succeeds before any message is taken.
  ASSERT_EQ(post_window_message(test_class, {wm_app + 2, 3, 4}), Result<bool>(true));
  window_->post_quit(0);
  std::vector<WindowMessage> taken;
  for (;;) {
    auto message = window_->get_message();
    ASSERT_TRUE(message);
    if (!*message)
      break;
    // Both posts come out before the empty message that stands for quit, although quit was asked
    // for before the first read.
    taken.push_back(**message);
  }
  EXPECT_EQ(taken, (std::vector<WindowMessage>{{wm_app + 1, 1, 2}, {wm_app + 2, 3, 4}}));
  // The poster is a separate object that outlives the window, and has to report failure once its
  // target is gone.
  window_.reset();
  EXPECT_FALSE(poster({wm_app + 3, 0, 0})) << "a post after the window is gone fails";
}

// Another process asking for the window in front sees the properties the live window set on itself, when the
// described window is of its class and process.
TEST_F(WindowHostTest, ThePropertiesOfTheLiveWindowReachTheDescribedForegroundWindow) {
  make(system_clock());
  testing::ScratchFolder scratch;
  const auto foreground = scratch.path() / "foreground.json";
  testing::ScopedEnvironment named("TESSALINE_FOREGROUND", foreground.string());
  // Rewrites the description and reads it back through `foreground_window`, so a single call shows
  // the effect of one pid and class. The description itself carries the property "Described" each
  // time.
  const auto describe = [&](std::uint32_t pid, std::string_view window_class) {
    testing::write_bytes(
        foreground, json{{"window", 77}, {"pid", pid}, {"class", window_class}, {"properties", {"Described"}}}.dump());
    return foreground_window().value().properties;
  };
  const auto own = static_cast<std::uint32_t>(::getpid());
  const auto published = named_object_path(test_class, ".props").value();
  EXPECT_EQ(describe(own, test_class), std::vector<std::string>{"Described"});
  EXPECT_FALSE(std::filesystem::exists(published)) << "nothing is published before a property is set";

  window_->set_property("Brantmoor.Tessaline.RecordingShortcut");
  window_->set_property("Described");
  // "Described" is now both in the file and on the live window, yet appears once; the property
  // known only to the live window is added after it.
  EXPECT_EQ(describe(own, test_class),
            (std::vector<std::string>{"Described", "Brantmoor.Tessaline.RecordingShortcut"}));
  EXPECT_EQ(json::parse(testing::read_bytes(published)),
            (json{{"pid", own},
                  {"window", window_->handle()},
                  {"properties", {"Brantmoor.Tessaline.RecordingShortcut", "Described"}}}));
  EXPECT_EQ(describe(own + 1, test_class), std::vector<std::string>{"Described"}) << "another process's window";
  EXPECT_EQ(describe(own, "Other.Class"), std::vector<std::string>{"Described"});

  window_->remove_property("Brantmoor.Tessaline.RecordingShortcut");
  // The live window still has "Described" here, so this again shows the two sources merged without
  // a duplicate.
  EXPECT_EQ(describe(own, test_class), std::vector<std::string>{"Described"});
  window_.reset();
  EXPECT_FALSE(std::filesystem::exists(published)) << "removed with the window";
}

} // namespace
} // namespace tessaline::platform
