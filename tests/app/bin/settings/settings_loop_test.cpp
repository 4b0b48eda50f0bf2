/*
 * Runs the settings window's loop against recording doubles and checks which backend calls, page
 * events and window state each input leads to. Tests feed a LoopHarness page actions, typed
 * messages, posted window messages and virtual time. Those sends only queue work, so a barrier, or
 * a dump of the window state, comes before the results are read. Taking the recorded calls or
 * events also empties that list, so an exact comparison covers just what happened since the last
 * take. Where the loop is meant to end, finish() hands back its result, which holds an error
 * message or none.
 */
#include <algorithm>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/app/bin/settings/loop_doubles.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::settings_app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LoopHarness;

using Events = std::vector<std::pair<std::string, json>>;
using Calls = std::vector<std::string>;

TEST(SettingsLoop, EventsOfThreeThreadsAreHandledInSendOrderBetweenWindowMessages) {
  LoopHarness loop;
  loop.page("ready");
  loop.barrier();
  (void)loop.record->take_calls();
  // Read after the barrier, so the wake for "ready" is already counted and stays out of the
  // difference checked at the end.
  const int before = loop.wakes;
  std::mutex order;
  int sequence = 0;
  std::vector<std::thread> senders;
  for (int thread = 0; thread < 3; ++thread)
    senders.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        // The lock covers both taking the number and sending it. With the send outside, one thread
        // could take 5 and another send 6 first, and the sorted check would fail although the loop
        // kept the order.
        std::lock_guard lock(order);
        loop.page("a" + std::to_string(sequence++));
        // A window message now and then: the events around it keep their order.
        if (i % 5 == 0)
          (void)platform::post_window_message(records::settings_window_class, {deferred_message, platform::wm_move, 0});
      }
    });
  for (auto& sender : senders)
    sender.join();
  // All senders are joined first, so the 60 actions are queued ahead of this barrier and handled
  // when it returns.
  loop.barrier();
  std::vector<int> handled;
  for (const auto& call : loop.record->take_calls())
    if (call.starts_with("action a"))
      handled.push_back(std::stoi(call.substr(8)));
  // 3 threads with 20 sends each. The sorted check alone would accept a gap, so the size has to
  // prove that no action was lost.
  ASSERT_EQ(handled.size(), 60u);
  EXPECT_TRUE(std::ranges::is_sorted(handled));
  // Each thread also posts a window message at i = 0, 5, 10 and 15, 12 in all. They go straight to
  // the window and do not add to the 60 wakes.
  EXPECT_EQ(loop.wakes - before, 60) << "one 0x8001 per send";
}

TEST(SettingsLoop, BeforeReadyOnlyReadyCountsAndEveryReadySendsTheWholeSnapshot) {
  LoopHarness loop({.pane = pane_touch});
  for (const auto* action : {"pane", "savePencilShortcuts", "windowsPainted", "reminder", "connect", "crop"})
    loop.page(action, json{{"id", "general"}});
  loop.send(WindowControl{WindowAction::minimize});
  loop.barrier();
  // The early actions leave no backend call behind, and the check after "ready" finds just two
  // events, so they are dropped and not kept for later.
  EXPECT_EQ(loop.record->take_calls(), Calls{});
  EXPECT_FALSE(loop.dump()["minimized"]);

  loop.page("ready");
  loop.barrier();
  const Events first = loop.record->take_events();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].first, "stateSnapshot");
  EXPECT_EQ(first[0].second["windowMaximized"], false);
  // The pane given at construction is announced after the snapshot, so the page has its state
  // before it is told where to go.
  EXPECT_EQ(first[1], (std::pair<std::string, json>{"navigatePane", json{{"pane", "touch"}}}));

  loop.page("ready"); // a reload: the same state is posted in full again
  loop.barrier();
  const Events again = loop.record->take_events();
  ASSERT_EQ(again.size(), 2u);
  // The state did not change between the two, so this shows that "ready" bypasses the rule that an
  // unchanged snapshot is not posted.
  EXPECT_EQ(again[0], first[0]);
}

TEST(SettingsLoop, ASnapshotIsPostedOnlyWhenItsCanonicalTextChanges) {
  LoopHarness loop;
  loop.paint();
  loop.send(StatusReady{});
  loop.send(StatusReady{});
  loop.barrier();
  EXPECT_EQ(loop.record->take_events(), Events{}) << "the same state as at ready";
  loop.record->with([](auto& r) { return r.snapshot["settings"]["count"] = 1; });
  loop.send(StatusReady{});
  loop.send(StatusReady{});
  loop.barrier();
  // Two status messages but one event: the first posts the new state, the second finds the same
  // text and posts nothing.
  EXPECT_EQ(loop.record->take_events().size(), 1u);
  // nlohmann::json treats 1 and 1.0 as equal, so comparing values would miss this change. The
  // serialized texts "1" and "1.0" differ.
  loop.record->with([](auto& r) { return r.snapshot["settings"]["count"] = 1.0; });
  loop.send(StatusReady{});
  loop.barrier();
  EXPECT_EQ(loop.record->take_events().size(), 1u) << "a float is not the integer of the same value";

  EXPECT_EQ(loop.ask("maximize"), "ok");
  loop.barrier();
  // Maximising sends its own small event and no snapshot. The stored snapshot must be updated with
  // it, or the next status message would post the whole state again.
  EXPECT_EQ(loop.record->take_events(), (Events{{"windowMaximized", true}}));
  EXPECT_EQ(loop.ask("maximize"), "ok"); // another WM_SIZE, the same state
  loop.send(StatusReady{});
  loop.barrier();
  EXPECT_EQ(loop.record->take_events(), Events{}) << "the stored snapshot already says maximised";
}

TEST(SettingsLoop, TheFirstPaintShowsTheWindowAndRunsAPendingCheckOnce) {
  LoopHarness loop({.pane = pane_general, .check_updates = true});
  // The first-paint timer runs before the page has reported anything, while the window is still
  // hidden.
  EXPECT_EQ(loop.dump()["timers"], json::parse(R"([{"id":1,"interval_ms":15000}])"));
  EXPECT_FALSE(loop.dump()["visible"]);
  loop.page("ready");
  loop.barrier();
  (void)loop.record->take_calls();
  // The second paint must change nothing: the call list below holds one focus and one update
  // dialog.
  loop.page("windowsPainted");
  loop.page("windowsPainted");
  const auto dump = loop.dump();
  EXPECT_EQ(dump["timers"], json::array());
  EXPECT_TRUE(dump["visible"]);
  EXPECT_TRUE(dump["foreground"]);
  // The state is built again after the dialog, but with nothing changed there is no "post
  // stateSnapshot" call.
  EXPECT_EQ(loop.record->take_calls(), (Calls{"focus", "run_update_dialog", "build_state_snapshot"}));
}

TEST(SettingsLoop, WithoutAFirstPaintTheLoopEndsAfterFifteenSecondsOfVirtualTime) {
  LoopHarness loop;
  loop.page("ready");
  loop.barrier();
  // 14,999 ms plus 1 ms makes the timer's 15,000 ms. The barrier between them lets the loop run
  // just short of the limit.
  loop.clock.advance(14'999ms);
  loop.barrier();
  loop.clock.advance(1ms);
  const auto result = loop.finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Tessaline Settings did not finish loading in WebView2.");
}

TEST(SettingsLoop, AFailedNavigationEndsTheLoop) {
  LoopHarness loop;
  loop.send(NavigationFailed{});
  const auto result = loop.finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "WebView2 could not load the embedded Tessaline settings page.");
}

TEST(SettingsLoop, PaneCodesFromOtherProcessesNavigate) {
  struct Case {
    std::uint64_t code;
    std::optional<std::string> pane;
  };
  LoopHarness loop;
  loop.paint();
  // Codes 1 and 2 both lead to the pencil pane, and 7 has no pane, so it must post no event. Code
  // 5 also starts an update check and is tested on its own below.
  for (const auto& [code, pane] : std::vector<Case>{
           {0, "connection"}, {1, "pencil"}, {2, "pencil"}, {3, "touch"}, {4, "general"}, {7, std::nullopt}}) {
    loop.post(show_pane_message, code);
    loop.barrier();
    const auto events = loop.record->take_events();
    if (pane) {
      ASSERT_EQ(events.size(), 1u) << code;
      EXPECT_EQ(events[0], (std::pair<std::string, json>{"navigatePane", json{{"pane", *pane}}})) << code;
    } else {
      EXPECT_EQ(events, Events{}) << code;
    }
  }
  EXPECT_EQ(loop.ask("minimize"), "ok");
  loop.post(show_pane_message, 7); // only brings the window forward
  EXPECT_FALSE(loop.dump()["minimized"]);
  (void)loop.record->take_calls();
  // Unlike 7, code 5 navigates first and then runs the update dialog. The snapshot built
  // afterwards is unchanged, so it is not posted.
  loop.post(show_pane_message, 5);
  loop.barrier();
  EXPECT_EQ(loop.record->take_calls(),
            (Calls{"focus", "post navigatePane", "run_update_dialog", "build_state_snapshot"}));
}

TEST(SettingsLoop, CodeFiveBeforeTheFirstPaintLeavesTheCheckForIt) {
  LoopHarness loop;
  loop.page("ready");
  loop.post(show_pane_message, 5);
  loop.barrier();
  // Taking the calls empties the list, so the count after the paint covers only what the paint
  // caused.
  EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "run_update_dialog"), 0);
  loop.page("windowsPainted");
  loop.barrier();
  EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "run_update_dialog"), 1);
}

TEST(SettingsLoop, PageActionsOfTheLoopItself) {
  LoopHarness loop;
  loop.paint();
  loop.page("pane", json{{"id", "mapping"}});
  loop.page("pane", json{{"id", "settings"}});
  loop.barrier();
  EXPECT_EQ(loop.record->with([](auto& r) { return r.wallpaper_panes; }).back(), pane_pencil);
  // Kept to show that the navigation caused by "reminder" asks for no further wallpaper.
  const auto requests = loop.record->with([](auto& r) { return r.wallpaper_panes.size(); });

  (void)loop.record->take_calls();
  loop.page("reminder");
  loop.page("syncDragExclusions");
  loop.barrier();
  EXPECT_EQ(loop.record->take_calls(), (Calls{"post navigatePane"})) << "syncDragExclusions reaches nobody";
  EXPECT_EQ(loop.record->take_events(), (Events{{"navigatePane", json{{"pane", "general"}, {"target", "updates"}}}}));
  EXPECT_EQ(loop.record->with([](auto& r) { return r.wallpaper_panes.size(); }), requests);

  // refreshDiscovery reaches the backend only on the connection pane of a window that is not minimised.
  loop.page("refreshDiscovery"); // the general pane now
  // Queued behind the first refreshDiscovery, so that one is handled while the general pane is
  // still current. Code 0 then makes the connection pane current for the second.
  loop.post(show_pane_message, 0);
  loop.barrier();
  EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "action refreshDiscovery"), 0);
  loop.page("refreshDiscovery");
  loop.barrier();
  EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "action refreshDiscovery"), 1);
  EXPECT_EQ(loop.ask("minimize"), "ok");
  loop.page("refreshDiscovery");
  loop.barrier();
  EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "action refreshDiscovery"), 0);
  EXPECT_EQ(loop.ask("restore"), "ok");

  (void)loop.record->take_events();
  // Without a changed state the save would post no snapshot, and the order of snapshot before
  // "pencilSaved" could not be seen.
  loop.record->with([](auto& r) { return r.snapshot["settings"]["saved"] = true; });
  loop.page("savePencilShortcuts", json{{"shortcuts", json::object()}});
  loop.barrier();
  const auto saved = loop.record->take_events();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].first, "stateSnapshot");
  EXPECT_EQ(saved[1], (std::pair<std::string, json>{"pencilSaved", json{{"saved", true}}}));

  loop.page("runningApps", json{{"id", "7"}});
  // The application list can arrive later than a single barrier. The limit of 100 turns makes a
  // missing answer fail the comparison below and not hang the test.
  for (int i = 0; i < 100 && loop.record->with([](auto& r) { return r.events.empty(); }); ++i)
    loop.barrier();
  EXPECT_EQ(loop.record->take_events(),
            (Events{{"runningApps", json::parse(R"({"id":"7","apps":[{"name":"Krita","winExe":["krita.exe"],
                                                 "macBundle":[]}]})")}}));
}

TEST(SettingsLoop, SizingAndWindowControlsWaitForReadyAndAClosedPencilDialog) {
  LoopHarness loop;
  loop.send(WindowControl{WindowAction::minimize});
  loop.page("resizeWindow", json{{"direction", "nw"}});
  EXPECT_FALSE(loop.dump()["minimized"]);
  loop.paint();
  // From here the window is ready, so only the open dialog can hold back minimising and sizing.
  loop.page("pencilDialog", json{{"open", true}});
  loop.send(WindowControl{WindowAction::minimize});
  loop.page("resizeWindow", json{{"direction", "nw"}});
  auto dump = loop.dump();
  EXPECT_FALSE(dump["minimized"]);
  EXPECT_TRUE(dump["drag"].is_null());
  EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "action resizeWindow"), 1)
      << "the dialog's resizeWindow is an ordinary action";
  loop.page("pencilDialog", json{{"open", false}});
  loop.page("resizeWindow", json{{"direction", "nw"}});
  dump = loop.dump();
  // Direction "nw" becomes the top-left hit code. The single capture release also shows that the
  // two earlier resize requests did not begin a drag.
  EXPECT_EQ(dump["drag"]["hit"], platform::ht_topleft);
  EXPECT_EQ(dump["capture_releases"], 1);
  loop.send(WindowControl{WindowAction::toggle_maximize});
  EXPECT_TRUE(loop.dump()["maximized"]);
  loop.send(WindowControl{WindowAction::minimize});
  EXPECT_TRUE(loop.dump()["minimized"]);
}

TEST(SettingsLoop, PickAppAnswersWithTheChosenApplication) {
  struct Case {
    std::string script;
    std::optional<json> picked;
  };
  // Three outcomes: a program, matched although its suffix is upper case, gives a name without the
  // suffix; another kind of file answers with the id alone; a cancelled dialog posts nothing.
  for (const auto& [script, picked] :
       std::vector<Case>{{"file-open /tmp/x/Sketch.EXE",
                          json::parse(R"({"id":"e3","name":"Sketch","winExe":["Sketch.EXE"],"macBundle":[]})")},
                         {"file-open /tmp/x/notes.txt", json{{"id", "e3"}}},
                         {"file-open cancel", std::nullopt}}) {
    tessaline::testing::ScratchFolder folder;
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the loop can open a dialog.
    std::ofstream(folder.path() / "dialogs") << script << "\n";
    // Declared before the harness and therefore destroyed after it, so the variable and the folder
    // last as long as the loop that uses them.
    tessaline::testing::ScopedEnvironment dialogs("TESSALINE_DIALOG_SCRIPT", (folder.path() / "dialogs").string());
    LoopHarness loop;
    loop.paint();
    loop.page("pickApp", json{{"id", "e3"}}); // the dialog is closed: the backend's
    loop.page("pencilDialog", json{{"open", true}});
    loop.page("pickApp", json{{"id", "e3"}});
    loop.barrier();
    // Two pickApp actions were sent, but only the one made with the dialog closed reached the
    // backend.
    EXPECT_EQ(std::ranges::count(loop.record->take_calls(), "action pickApp"), 1) << script;
    auto events = loop.record->take_events();
    std::erase_if(events, [](const auto& event) { return event.first == "stateSnapshot"; });
    if (picked)
      EXPECT_EQ(events, (Events{{"pickedApp", *picked}})) << script;
    else
      EXPECT_EQ(events, Events{}) << script;
  }
}

TEST(SettingsLoop, AFailedPageActionIsLoggedAndShownAndTheLoopGoesOn) {
  tessaline::testing::LogCapture log;
  LoopHarness loop;
  loop.paint();
  loop.record->with([](auto& r) { return r.action_error = "the receiver is busy"; });
  loop.page("connect");
  loop.barrier();
  EXPECT_EQ(loop.record->with([](auto& r) { return r.boxes; }),
            (std::vector<std::pair<std::optional<std::uint64_t>, std::string>>{
                {loop.window_handle, "the receiver is busy"}}));
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "warning [settings] the receiver is busy"), lines.end());

  // Clears the failure and changes the state, so the next action succeeds and has a new snapshot
  // to post after its diagnostics.
  loop.record->with([](auto& r) {
    r.action_error.reset();
    r.diagnostics = json{{"text", "report"}};
    return r.snapshot["settings"]["n"] = 2;
  });
  (void)loop.record->take_events();
  loop.page("copyDiagnostics");
  loop.barrier();
  auto events = loop.record->take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, json>{"diagnostics", json{{"text", "report"}}}));
  EXPECT_EQ(events[1].first, "stateSnapshot");

  loop.page("crop"); // forgets the last snapshot, so the same state is posted again, without diagnostics
  loop.barrier();
  events = loop.record->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "stateSnapshot");

  loop.record->with([](auto& r) { return r.fail_post = "stateSnapshot"; });
  // A changed state is needed for the failure to show, since an unchanged one would not be posted
  // at all.
  loop.record->with([](auto& r) { return r.snapshot["settings"]["n"] = 3; });
  loop.page("connect");
  loop.barrier();
  // The first box came from the failed action. The loop still answers, whereas the same failed
  // post after a status message ends it, as the next test shows.
  EXPECT_EQ(loop.record->with([](auto& r) { return r.boxes.size(); }), 2u) << "a failed snapshot after an action";
}

TEST(SettingsLoop, AFailedPostOutsideThePageActionsEndsTheLoop) {
  {
    LoopHarness loop;
    loop.paint();
    loop.record->with([](auto& r) {
      r.fail_post = "stateSnapshot";
      return r.snapshot["settings"]["n"] = 1;
    });
    loop.send(StatusReady{});
    const auto result = loop.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "could not post stateSnapshot");
  }
  {
    LoopHarness loop;
    loop.paint();
    loop.record->with([](auto& r) { return r.fail_post = "navigatePane"; });
    // The pane change comes from a window message and not from a page action, so the failed post
    // becomes the loop's result and not a message box.
    loop.post(show_pane_message, 3);
    const auto result = loop.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "could not post navigatePane");
  }
}

TEST(SettingsLoop, DeactivationEndsARecordingAndADisplayChangeRefreshesTheDisplays) {
  LoopHarness loop;
  loop.paint();
  loop.page("pencilDialog", json{{"open", true}});
  loop.page("recordShortcut", json{{"id", "r1"}});
  EXPECT_EQ(loop.ask("deactivate"), "ok");
  loop.barrier();
  // A recording that ends without keys is still answered, with the id and no chord, so the page
  // can match the reply to its request.
  EXPECT_EQ(loop.record->take_events(), (Events{{"shortcutRecorded", json{{"id", "r1"}}}}));
  loop.record->with([](auto& r) { return r.recording_starts = false; });
  loop.page("recordShortcut", json{{"id", "r2"}});
  loop.barrier();
  EXPECT_EQ(loop.record->take_events(), (Events{{"shortcutRecorded", json{{"id", "r2"}}}})) << "could not start";
  loop.send(ShortcutRecorded{"r3", records::Chord{"KeyY", {records::ChordModifier::Control}}});
  loop.barrier();
  EXPECT_EQ(loop.record->take_events(),
            (Events{{"shortcutRecorded", json::parse(R"({"id":"r3","chord":{"code":"KeyY","mods":["Control"]}})")}}));

  (void)loop.record->take_calls();
  loop.record->with([](auto& r) { return r.snapshot["displays"] = json::array({"Display 2"}); });
  EXPECT_EQ(loop.ask("display-change"), "ok");
  loop.barrier();
  // The displays are refreshed before the state is built, so the snapshot posted here can carry
  // the new list.
  EXPECT_EQ(loop.record->take_calls(), (Calls{"refresh_displays", "build_state_snapshot", "post stateSnapshot"}));
  EXPECT_EQ(loop.ask("theme dark"), "ok");
  loop.barrier();
  EXPECT_EQ(loop.record->take_calls(), (Calls{"theme", "theme"})) << "a setting change and a theme change";
  EXPECT_TRUE(loop.dump()["frame"]["dark_mode"]);
  EXPECT_EQ(loop.ask("theme light"), "ok");
}

TEST(SettingsLoop, WakesTheStatusPollAndDropsStaleWallpapers) {
  LoopHarness loop;
  loop.paint();
  loop.post(status_changed_message);
  loop.post(status_changed_message);
  loop.barrier();
  // Two messages give two wakes: they are not merged into one.
  EXPECT_EQ(loop.poll_wakes(), 2u);
  // A wallpaper is passed on only if its number equals the current generation. 1 is dropped and 0
  // is posted, which leaves one event.
  loop.send(WallpaperReady{1, "data:image/png;base64,AA=="}); // the generation is still 0
  loop.send(WallpaperReady{0, "data:image/png;base64,AQ=="});
  loop.barrier();
  EXPECT_EQ(loop.record->take_events(), (Events{{"wallpaper", json{{"url", "data:image/png;base64,AQ=="}}}}));
}

TEST(SettingsLoop, ClosingHidesTheWindowAtOnceAndEndsTheLoopWithoutError) {
  LoopHarness loop;
  loop.paint();
  EXPECT_TRUE(loop.dump()["visible"]);
  EXPECT_EQ(loop.ask("close"), "ok");
  // A true result means the loop ended without an error, unlike the timeout and failed navigation
  // tests.
  EXPECT_TRUE(loop.finish());

  LoopHarness quit;
  // Sent before "ready", which shows that quitting does not wait for the page as window controls
  // do.
  quit.send(QuitRequested{});
  EXPECT_TRUE(quit.finish());
}

} // namespace
} // namespace tessaline::settings_app
