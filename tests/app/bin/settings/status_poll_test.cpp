/*
 * Checks when the status poll reads, when it tells the UI and what ends it. Tests that need an
 * exact number of passes call run_status_poll on their own thread with a wake channel filled and
 * closed beforehand. Tests about time or outside events run start_status_poll on its own thread
 * against a ManualClock, and wait for each recorded read before the next step. Readings go through
 * a LatestStatusSlot while UiSide collects the events that announce them, so a test can compare
 * reads, announcements and wakes.
 */
#include "app/bin/settings/status_poll.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tray/settings_window.hpp"
#include "platform/named_event.hpp"
#include "support/clock.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

using namespace std::chrono_literals;

// The UI side of the poll: the events it was sent and how often the window was woken.
struct UiSide {
  // Shared with the callback inside the channel, so the count stays valid when make() moves the
  // UiSide out.
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  UiEventSender sender;
  channels::Receiver<UiEvent> events;

  static UiSide make() {
    auto wakes = std::make_shared<std::atomic<int>>(0);
    auto [sender, events] = make_ui_event_channel([wakes](const platform::WindowMessage& message) {
      if (message.message == ui_wake_message)
        ++*wakes;
      return true;
    });
    // Structured bindings are not moved implicitly on return, so both halves of the channel are
    // moved by name.
    return UiSide{wakes, std::move(sender), std::move(events)};
  }

  // The kinds of the events sent so far, by their index in UiEvent.
  std::vector<std::size_t> drain() {
    std::vector<std::size_t> kinds;
    // try_recv takes events without waiting, so a second drain() returns just what was sent since
    // the first.
    while (auto event = events.try_recv())
      kinds.push_back(event->index());
    return kinds;
  }
};

// These two are positions in the UiEvent variant and are compared with index(); reordering its
// alternatives means changing them here.
constexpr std::size_t status_ready = 2;
constexpr std::size_t quit_requested = 7;

// A quit event whose looks follow a script; the last answer repeats.
class ScriptedEvent final : public platform::NamedEvent {
public:
  explicit ScriptedEvent(std::deque<Result<bool>> looks) : looks_(std::move(looks)) {}
  Result<void> set() override { return {}; }
  Result<void> reset() override { return {}; }
  // Gives one answer per look: {false, true} answers false, then true from there on. The script
  // needs at least one entry, since front() of an empty deque is undefined. The method is const,
  // hence the mutable deque.
  Result<bool> is_set() const override {
    auto look = looks_.front();
    if (looks_.size() > 1)
      looks_.pop_front();
    return look;
  }

private:
  mutable std::deque<Result<bool>> looks_;
};

// Readings 1, 2, 3, … counted.
struct CountingReader {
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  std::function<std::optional<int>()> reader() {
    // The closure holds its own reference to the counter, so it does not depend on the
    // CountingReader staying alive.
    return [reads = reads] { return std::optional<int>(++*reads); };
  }
};

// A wake channel already holding `tokens` and closed, so the poll makes tokens + 1 passes on the calling thread.
channels::Receiver<PollWake> tokens_then_closed(int tokens) {
  auto [wake, receiver] = channels::unbounded<PollWake>();
  for (int i = 0; i < tokens; ++i)
    (void)wake.try_send(PollWake{});
  // Returning destroys the sender `wake`, which closes the channel while the queued tokens can
  // still be received.
  return std::move(receiver);
}

StatusPollServices<int> services_with(std::function<std::optional<int>()> read,
                                      std::function<Result<std::unique_ptr<platform::NamedEvent>>()> quit) {
  StatusPollServices<int> services;
  services.read_fresh_status = std::move(read);
  services.open_quit_event = std::move(quit);
  return services;
}

auto scripted_quit(std::deque<Result<bool>> looks) {
  // Every call opens a new event with a fresh copy of the script, starting at its first look.
  return [looks]() -> Result<std::unique_ptr<platform::NamedEvent>> { return std::make_unique<ScriptedEvent>(looks); };
}

TEST(StatusPollTest, AnUnreadStatusIsReplacedAndAnnouncedOnlyOnce) {
  auto ui = UiSide::make();
  CountingReader reader;
  LatestStatusSlot<int> slot;
  // Four tokens give five passes. The first fills an empty slot and is announced; the next four
  // overwrite the unread value, so the UI gets one event and one wake but finds reading 5.
  run_status_poll(services_with(reader.reader(), scripted_quit({false})), slot, ui.sender, tokens_then_closed(4));

  EXPECT_EQ(*reader.reads, 5);
  EXPECT_EQ(ui.drain(), std::vector<std::size_t>{status_ready});
  EXPECT_EQ(*ui.wakes, 1);
  // The outer optional says whether anything was deposited, the inner one whether that reading had
  // a status.
  EXPECT_EQ(slot.take(), std::optional<std::optional<int>>(5));
  EXPECT_EQ(slot.take(), std::nullopt);
}

TEST(StatusPollTest, ATakenSlotIsAnnouncedAgainAndNoStatusIsAReadingToo) {
  LatestStatusSlot<int> slot;
  // deposit() returns true when the slot was empty, which is when the UI has to be told. A reading
  // of "no status" fills the slot like any other, so the 3 that follows replaces it and returns
  // false.
  EXPECT_TRUE(slot.deposit(std::nullopt));
  EXPECT_FALSE(slot.deposit(3));
  EXPECT_EQ(slot.take(), std::optional<std::optional<int>>(3));
  EXPECT_TRUE(slot.deposit(std::nullopt));
  EXPECT_EQ(slot.take(), std::optional<std::optional<int>>(std::optional<int>()));
}

TEST(StatusPollTest, TheQuitEventIsBelievedOnlyAfterItWasSeenClear) {
  struct Case {
    const char* name;
    std::deque<Result<bool>> looks;
    int reads;
    bool quit;
  };
  // Three tokens allow at most four passes, so 4 reads mean that the poll never quit. The look
  // comes before the read in a pass: with {false, true} the first pass reads, and the second sees
  // the event set and quits, leaving 1 read.
  const std::vector<Case> cases = {
      {"left set by an earlier quit", {true}, 4, false},
      {"reset, then set", {false, true}, 1, true},
      {"set on the third look", {false, false, true}, 2, true},
      {"a failed look changes nothing", {false, fail("look failed"), true}, 2, true},
      {"a failed look is no sighting", {fail("look failed"), true}, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ui = UiSide::make();
    CountingReader reader;
    LatestStatusSlot<int> slot;
    run_status_poll(services_with(reader.reader(), scripted_quit(c.looks)), slot, ui.sender, tokens_then_closed(3));
    EXPECT_EQ(*reader.reads, c.reads);
    auto kinds = ui.drain();
    // front() and back() below are undefined on an empty vector, so the test stops here if nothing
    // was sent.
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), status_ready);
    EXPECT_EQ(kinds.back() == quit_requested, c.quit);
  }
}

TEST(StatusPollTest, WithoutAQuitEventThePollRunsOn) {
  auto ui = UiSide::make();
  CountingReader reader;
  LatestStatusSlot<int> slot;
  auto broken = []() -> Result<std::unique_ptr<platform::NamedEvent>> { return fail("no events here"); };
  run_status_poll(services_with(reader.reader(), broken), slot, ui.sender, tokens_then_closed(2));
  EXPECT_EQ(*reader.reads, 3);
  EXPECT_EQ(ui.drain(), std::vector<std::size_t>{status_ready});
}

// Reads that the test can wait for, stamped with the virtual time they happened at.
struct TimedReads {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::chrono::steady_clock::time_point> at;

  // The ten seconds are real time and only bound a failing test; false means that the reads did
  // not come.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return at.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return at.size();
  }
};

// The poll's timer once it is armed: the next virtual deadline.
std::optional<std::chrono::steady_clock::time_point> armed_deadline(const ManualClock& clock) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto deadline = clock.next_deadline())
      return deadline;
    std::this_thread::yield();
  }
  return std::nullopt;
}

TEST(StatusPollTest, ReadsEveryPeriodOfVirtualTimeOrAtOnceWhenWoken) {
  ManualClock clock;
  TimedReads reads;
  StatusPollServices<int> services;
  services.clock = &clock;
  services.read_fresh_status = [&]() -> std::optional<int> {
    std::lock_guard lock(reads.mutex);
    reads.at.push_back(clock.steady_now());
    reads.changed.notify_all();
    return std::nullopt;
  };
  auto slot = std::make_shared<LatestStatusSlot<int>>();
  auto ui = UiSide::make();
  auto [wake, wake_receiver] = channels::unbounded<PollWake>();
  const auto start = clock.steady_now();
  auto thread = start_status_poll(services, slot, ui.sender, std::move(wake_receiver));

  ASSERT_TRUE(reads.wait_for(1));
  EXPECT_EQ(armed_deadline(clock), start + status_poll_period);
  clock.advance(status_poll_period - 1ms);
  EXPECT_EQ(reads.count(), 1u) << "a pass before the period was up";
  clock.advance(1ms);
  ASSERT_TRUE(reads.wait_for(2));
  EXPECT_EQ(reads.at[1], start + status_poll_period);

  // A wake from the receiver does not wait for the period.
  EXPECT_EQ(armed_deadline(clock), start + 2 * status_poll_period);
  ASSERT_EQ(wake.try_send(PollWake{}), channels::TrySend::Sent);
  ASSERT_TRUE(reads.wait_for(3));
  // Virtual time has not moved since the second read, so an equal stamp shows that the wake, not
  // the timer, caused this pass.
  EXPECT_EQ(reads.at[2], start + status_poll_period);

  // The loop's end drops the sender: the poll ends without another period passing.
  ASSERT_TRUE(armed_deadline(clock));
  { auto gone = std::move(wake); }
  // Ends because the channel closed; the closing itself causes no further read and the clock stays
  // where it was.
  thread.join();
  EXPECT_EQ(reads.count(), 3u);
  EXPECT_EQ(clock.steady_now(), start + status_poll_period);
}

TEST(StatusPollTest, TheSessionsQuitEventClosesAWindowStartedBeforeIt) {
  testing::PrivateSession session;
  auto event = platform::open_named_event(tray::settings_quit_event_name);
  ASSERT_TRUE(event) << event.error().message;
  ASSERT_TRUE((*event)->set()); // an earlier quit, never reset

  ManualClock clock;
  TimedReads reads;
  StatusPollServices<int> services;
  services.clock = &clock;
  services.open_quit_event = [] { return platform::open_named_event(tray::settings_quit_event_name); };
  services.read_fresh_status = [&]() -> std::optional<int> {
    std::lock_guard lock(reads.mutex);
    reads.at.push_back(clock.steady_now());
    reads.changed.notify_all();
    return 1;
  };
  auto ui = UiSide::make();
  auto [wake, wake_receiver] = channels::unbounded<PollWake>();
  auto thread =
      start_status_poll(services, std::make_shared<LatestStatusSlot<int>>(), ui.sender, std::move(wake_receiver));
  ASSERT_TRUE(reads.wait_for(1));
  ASSERT_EQ(wake.try_send(PollWake{}), channels::TrySend::Sent);
  ASSERT_TRUE(reads.wait_for(2)); // still polling: the old quit is not believed

  ASSERT_TRUE((*event)->reset()); // the receiver starts
  ASSERT_EQ(wake.try_send(PollWake{}), channels::TrySend::Sent);
  // This read proves that a whole pass ran while the event was clear. Setting the event again
  // without waiting could hide the clear moment from the poll, which would then go on ignoring it.
  ASSERT_TRUE(reads.wait_for(3));
  ASSERT_TRUE((*event)->set()); // and asks the window to close
  ASSERT_EQ(wake.try_send(PollWake{}), channels::TrySend::Sent);
  thread.join(); // the sender is still held: only the quit ends the poll
  // The slot is never taken, so three reads give a single status event, and the pass that sees the
  // quit ends before reading.
  EXPECT_EQ(ui.drain(), (std::vector<std::size_t>{status_ready, quit_requested}));
  EXPECT_EQ(reads.count(), 3u);
}

} // namespace
} // namespace tessaline::settings_app
