/*
 * Runs a BluetoothTransport on an io_context owned by the test, with a fake radio, a scripted
 * worker body and a virtual clock. The body runs on the transport's worker thread and reports
 * through the mailboxes of a shared Script, which the tests read from their own thread. A test
 * spawns a transport coroutine, pumps the context until the result is there, and moves the virtual
 * clock by hand when a limit has to pass. Notes share one queue, so the two that a worker posts at
 * its start must be taken before later ones can be checked.
 */
#include "transport/ble/bluetooth_transport.hpp"

#include <fstream>

#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/mailbox.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::Mailbox;
using testing::run_ready;
using testing::run_until;
using testing::spawn;

// Looks at the value before waiting, so a deadline sent before the call is noticed too. A closed
// channel also counts as retired; without that exit the loop would keep asking a channel that can
// no longer change.
asio::awaitable<void> until_retired(RetireSignal retire) {
  for (;;) {
    if (retire.borrow())
      co_return;
    const bool open = co_await retire.changed();
    if (!open)
      co_return;
  }
}

// What the test's worker bodies report, and how the test lets a stubborn one go.
struct Script {
  // Counted on the worker thread and read by the test thread, hence atomic. It tells a reused
  // worker (the count stays) from a new one (it rises by one).
  std::atomic<int> runs{0};
  Mailbox<std::string> notes;
  Mailbox<BluetoothPairingAction> actions;
  Mailbox<protocol::ActiveArea> areas;
  // A stubborn body ends only once this holds true.
  std::pair<channels::WatchSender<bool>, channels::WatchReceiver<bool>> release = channels::watch<bool>(false);
  // These three flags are plain bools read on the worker thread, so a test sets them before
  // start() and leaves them alone afterwards.
  bool answer_queries = false;
  bool hold_gate = false;
  bool stubborn = false;
};

// The shared pointer is captured in the closure, not copied into the coroutine frame, so the
// closure must outlive each coroutine it starts.
WorkerBody scripted(std::shared_ptr<Script> script) {
  return [script](WorkerContext context) -> asio::awaitable<void> {
    ++script->runs;
    // Linux gives the calling thread's own name here. If the file can't be read the name stays
    // empty and the note is just "thread ".
    std::ifstream comm("/proc/thread-self/comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    script->notes.put("thread " + thread_name);
    // The subscription, the overlay session and the gate are all in place before "ready" is noted.
    // A test that has taken that note can therefore send an action or an area at once and find a
    // receiver.
    auto actions = context.pairing.subscribe();
    auto overlay = transport::begin_overlay_session(*context.overlay);
    // Lives in the coroutine frame, so a gate taken here stays held until the body ends.
    std::optional<channels::AsyncLockGuard> gate;
    if (script->hold_gate)
      gate = context.session_gate->try_lock();
    script->notes.put("ready");
    if (script->stubborn) {
      // Notes the retire deadline it is given, then keeps running until the test lets it go.
      co_await until_retired(context.retire);
      // The wait above also ends on a closed channel with no deadline, hence the check. The
      // deadline is counted from the zero point of SteadyTime, where the virtual clock starts, so
      // a stop at 5 s with 300 ms to retire is noted as 5300 ms.
      if (auto deadline = context.retire.borrow())
        script->notes.put(
            fmt::format("retire at {} ms",
                        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyTime{}).count()));
      auto released = script->release.first.subscribe();
      for (;;) {
        if (released.borrow())
          co_return;
        const bool open = co_await released.changed();
        if (!open)
          co_return;
      }
    }
    // Serves actions and overlays until told to retire.
    using namespace asio::experimental::awaitable_operators;
    for (;;) {
      // The three waits race: the first to finish sets the index of the variant, and the other two
      // are cancelled and begun anew on the next round. The indexes below follow the order of the
      // operands.
      auto next = co_await (until_retired(context.retire) || actions.recv() || transport::next_active_area(*overlay));
      if (next.index() == 0)
        co_return;
      if (next.index() == 1) {
        auto action = std::get<1>(std::move(next));
        if (!action)
          co_return;
        // The query pointer points into the action, so the reply must go out before the action is
        // moved into the mailbox.
        if (auto* query = std::get_if<BluetoothPairingAction::Query>(&action->variant); query && script->answer_queries)
          query->reply->send(true);
        script->actions.put(std::move(*action));
      } else if (auto area = std::get<2>(std::move(next))) {
        // A wait that ended without an area posts nothing, and the loop goes round again.
        script->areas.put(std::move(*area));
      }
    }
  };
}

// Gives each test a transport with its event sink set and a worker that runs the scripted body.
// Script and clock are held by shared pointers, so a worker thread that still retires keeps its
// own hold on the script.
class BluetoothTransportTest : public ::testing::Test {
protected:
  asio::io_context io;
  std::shared_ptr<testing::VirtualWorkerTime> time = std::make_shared<testing::VirtualWorkerTime>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  // Its initializer reads script and time, so it must stay declared below both.
  std::unique_ptr<BluetoothTransport> transport =
      std::make_unique<BluetoothTransport>(std::make_shared<testing::FakeRadio>(), scripted(script), time);
  transport::EventChannel events = transport::make_event_channel();

  void SetUp() override { transport->set_event_sink(events.sink); }
  void TearDown() override {
    // Stubborn workers are let go so no thread outlives the test's objects.
    script->release.first.send(true);
    // Comes after the release, so a stubborn body can end by itself during the wait, and before
    // the reset, so the transport is stopped when it is destroyed.
    stop();
    transport.reset();
  }

  // The spawned result has two layers: an optional that is empty while the coroutine runs, and
  // inside it the transport's own success or error. If the pumping gives up, an error is returned
  // rather than reading the empty optional.
  TransportResult<void> start() {
    auto result = spawn(io, transport->start());
    EXPECT_TRUE(run_until(io, [&] { return result->has_value(); }));
    if (!*result)
      return transport::transport_error("start never ended");
    return **result;
  }

  // Gives the worker 50 ms at a time to end by itself. When such a slice passes without a result,
  // the virtual clock jumps by the whole stop limit, which ends the wait for a stubborn worker.
  // After stopping one, the clock has therefore moved on.
  void stop() {
    auto done = spawn(io, transport->stop());
    run_ready(io);
    while (!*done) {
      if (!run_until(
              io, [&] { return *done; }, 50ms))
        time->advance(stop_wait_limit);
    }
  }

  // Takes the two startup notes, in the order the body posts them. Call it once for each worker
  // started; otherwise the leftovers are mistaken for the next note. Seven is the length of
  // "thread ", so the name itself is not checked.
  void expect_ready() {
    ASSERT_EQ(script->notes.take().value_or("none").substr(0, 7), "thread ");
    ASSERT_EQ(script->notes.take().value_or("none"), "ready");
  }
};

TEST_F(BluetoothTransportTest, StartingWithoutAnEventSinkFails) {
  // A second transport is needed because SetUp has already given the fixture's own one a sink.
  BluetoothTransport bare(std::make_shared<testing::FakeRadio>(), scripted(script), time);
  auto result = spawn(io, bare.start());
  run_ready(io);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->error().message(), "event sink not registered");
  EXPECT_EQ(script->runs, 0);
}

TEST_F(BluetoothTransportTest, TheWorkerRunsOnItsOwnNamedThreadAndASecondStartReusesIt) {
  tessaline::testing::LogCapture log;
  ASSERT_TRUE(start());
  // The system keeps 15 bytes of the name; the log has it whole.
  EXPECT_EQ(script->notes.take(), "thread tessaline-ble-m");
  EXPECT_EQ(script->notes.take(), "ready");
  ASSERT_TRUE(start());
  auto manual = spawn(io, transport->refresh());
  run_ready(io);
  // The first test says that refresh() ended within this pumping, the second that it succeeded.
  ASSERT_TRUE(*manual && **manual);
  EXPECT_EQ(script->runs, 1);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "debug [bluetooth] worker thread tessaline-ble-mta started"),
            lines.end());
}

TEST_F(BluetoothTransportTest, StopSetsTheRetireDeadlineAndReturnsOnceTheWorkerEnded) {
  ASSERT_TRUE(start());
  expect_ready();
  auto done = spawn(io, transport->stop());
  EXPECT_TRUE(run_until(io, [&] { return *done; }));
  EXPECT_EQ(time->elapsed(), 0s); // no virtual time had to pass
  // The first worker has ended, so this start must run the body again and the count goes to 2. Had
  // the old worker been reused, the count would still be 1 and expect_ready() would find no new
  // notes.
  auto after = spawn(io, transport->start());
  EXPECT_TRUE(run_until(io, [&] { return after->has_value(); }));
  EXPECT_TRUE(**after);
  expect_ready();
  EXPECT_EQ(script->runs, 2);
}

TEST_F(BluetoothTransportTest, StopWithoutAWorkerReturnsAtOnce) {
  auto done = spawn(io, transport->stop());
  run_ready(io);
  EXPECT_TRUE(*done);
}

TEST_F(BluetoothTransportTest, AWorkerThatKeepsRetiringIsLeftAfter350MillisecondsWithOneWarning) {
  script->stubborn = true;
  ASSERT_TRUE(start());
  expect_ready();
  // Capturing begins after the startup, so the whole log can be compared with the single warning.
  tessaline::testing::LogCapture log;
  // Moves the clock off zero first, so the note shows that the deadline counts from the call to
  // stop(): 5000 + 300 = 5300 ms.
  time->advance(5s);
  auto done = spawn(io, transport->stop());
  run_ready(io);
  EXPECT_EQ(script->notes.take(), "retire at 5300 ms"); // now + 300 ms
  // Stops one nanosecond short of the limit, where stop() must still wait; the next nanosecond
  // must end it. Together they pin the limit exactly.
  time->advance(stop_wait_limit - 1ns);
  run_ready(io);
  EXPECT_FALSE(*done);
  time->advance(1ns);
  run_ready(io);
  EXPECT_TRUE(*done);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"warning [bluetooth] stop deadline exceeded; the MTA worker is still retiring"}));
}

TEST_F(BluetoothTransportTest, OnlyOneRetiringPredecessorIsKept) {
  script->stubborn = true;
  ASSERT_TRUE(start());
  expect_ready();
  stop();
  // Taken now so that the next expect_ready() reads the second worker's notes and not this one.
  // The deadline is 300 ms because the clock stood at zero when stop() was called.
  EXPECT_EQ(script->notes.take(), "retire at 300 ms");
  time->advance(1s);
  ASSERT_TRUE(start()); // the first worker still retires beside the second
  expect_ready();
  EXPECT_EQ(script->runs, 2);
  // Now both stubborn workers are retiring. The next start is refused before any body runs, which
  // is why the count stays at 2.
  stop();
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), transport::TransportError{transport::TransportError::BluetoothWorkerCapacity{}});
  EXPECT_EQ(refused.error().message(),
            "Bluetooth is still closing previous connections. Wait a moment, then try again.");
  EXPECT_EQ(script->runs, 2);
}

TEST_F(BluetoothTransportTest, PairingActionsReachTheSubscribedSession) {
  auto none = transport->confirm_pairing("attempt-1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no Bluetooth pairing is in progress");
  ASSERT_TRUE(start());
  expect_ready();
  // Success means that a session is subscribed, not that the attempt is known: the scripted worker
  // began no attempt, and the call still succeeds.
  ASSERT_TRUE(transport->confirm_pairing("attempt-1"));
  ASSERT_TRUE(transport->cancel_pairing("attempt-2"));
  transport::PeerId peer{};
  peer[0] = 7;
  ASSERT_TRUE(transport->notify_forgotten(peer));
  auto first = script->actions.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<BluetoothPairingAction::Confirm>(first->variant).attempt_id, "attempt-1");
  auto second = script->actions.take();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<BluetoothPairingAction::Cancel>(second->variant).attempt_id, "attempt-2");
  auto third = script->actions.take();
  ASSERT_TRUE(third);
  EXPECT_EQ(std::get<BluetoothPairingAction::Forget>(third->variant).peer_id, peer);
}

TEST_F(BluetoothTransportTest, ASessionQueryWaitsAtMost100Milliseconds) {
  ASSERT_TRUE(start());
  expect_ready();
  auto done = spawn(io, transport->settle());
  run_ready(io);
  // The query travels as a pairing action. Taking it here shows that it has reached the worker
  // while the clock still stands at the start, so the full limit lies ahead.
  ASSERT_TRUE(script->actions.take()); // the session got the query and keeps quiet
  time->advance(session_query_limit - 1ns);
  run_ready(io);
  EXPECT_FALSE(*done);
  time->advance(1ns);
  run_ready(io);
  EXPECT_TRUE(*done);
}

TEST_F(BluetoothTransportTest, AnAnsweredSessionQueryReturnsAtOnce) {
  script->answer_queries = true;
  ASSERT_TRUE(start());
  expect_ready();
  auto done = spawn(io, transport->settle());
  EXPECT_TRUE(run_until(io, [&] { return *done; }));
  // The clock has not moved, so it was the answer that ended the wait and not the limit.
  EXPECT_EQ(time->elapsed(), 0s);
}

TEST_F(BluetoothTransportTest, TheActiveAreaReachesTheWorkersOverlaySession) {
  protocol::ActiveArea area;
  area.host_name = "STUDIO";
  auto none = transport->publish_active_area(area);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no iPad overlay session is active");
  ASSERT_TRUE(start());
  expect_ready();
  ASSERT_TRUE(transport->publish_active_area(area));
  auto got = script->areas.take();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->host_name, "STUDIO");
}

TEST_F(BluetoothTransportTest, TheLiveSessionIsTheSessionGate) {
  // Two fields tell three states apart: usable without a handle means no worker, usable with a
  // handle means the gate was free and is now claimed, and not usable means someone else holds it.
  auto idle = transport->live_session();
  EXPECT_TRUE(idle.usable);
  EXPECT_FALSE(idle.handle);
  ASSERT_TRUE(start());
  expect_ready();
  auto claimed = transport->live_session();
  EXPECT_TRUE(claimed.usable);
  EXPECT_TRUE(claimed.handle);
  EXPECT_FALSE(transport->live_session().usable); // the claim is held
  // Dropping the handle gives the gate back, so the next call can claim it again.
  claimed = {};
  EXPECT_TRUE(transport->live_session().handle);
}

TEST_F(BluetoothTransportTest, ASessionHoldingTheGateMakesTheLinkBusy) {
  script->hold_gate = true;
  ASSERT_TRUE(start());
  expect_ready();
  EXPECT_FALSE(transport->live_session().usable);
}

TEST_F(BluetoothTransportTest, TheSelectionIsWatchedByTheWorker) {
  ASSERT_TRUE(transport->select_device("ble:A1B2C3D4E5F6")); // before any worker
  WorkerBody watcher = [this](WorkerContext context) -> asio::awaitable<void> {
    // Reading the first value also marks it as seen, so the wait below ends on the next selection
    // and not on this one.
    script->notes.put(context.selection.borrow_and_update().value_or("none"));
    for (;;) {
      const bool open = co_await context.selection.changed();
      if (!open)
        co_return;
      const DeviceSelection value = context.selection.borrow();
      script->notes.put(value.value_or("none"));
      // A cleared selection ends this body, after its "none" has been noted.
      if (!value)
        co_return;
    }
  };
  // The fixture's transport runs the scripted body, so the watching body needs one of its own.
  BluetoothTransport watched(std::make_shared<testing::FakeRadio>(), watcher, time);
  watched.set_event_sink(events.sink);
  ASSERT_TRUE(watched.select_device("ble:A1B2C3D4E5F6"));
  auto started = spawn(io, watched.start());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  EXPECT_EQ(script->notes.take(), "ble:A1B2C3D4E5F6");
  ASSERT_TRUE(watched.select_device("ble-id:bluetoothle#one"));
  EXPECT_EQ(script->notes.take(), "ble-id:bluetoothle#one");
  ASSERT_TRUE(watched.clear_device_selection());
  EXPECT_EQ(script->notes.take(), "none");
  auto done = spawn(io, watched.stop());
  EXPECT_TRUE(run_until(io, [&] { return *done; }));
}

TEST_F(BluetoothTransportTest, APoisonedStateIsReportedNeverUnwrapped) {
  ASSERT_TRUE(start());
  expect_ready();
  transport->poison_state_for_tests();
  tessaline::testing::LogCapture log;
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Bluetooth state lock poisoned");
  // Differs from the idle answer, which is usable with no handle: a poisoned state must not pass
  // for a free link.
  EXPECT_FALSE(transport->live_session().usable);
  EXPECT_EQ(transport->confirm_pairing("a").error().message(), "no Bluetooth pairing is in progress");
  EXPECT_EQ(transport->publish_active_area({}).error().message(), "Bluetooth state lock poisoned");
  transport->set_event_sink(events.sink);
  // The list is complete, so the failed calls above wrote nothing to the log; setting the sink is
  // the one that logs its failure.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"error [bluetooth] event sink lock poisoned"}));
  auto stopped = spawn(io, transport->stop()); // succeeds at once
  run_ready(io);
  EXPECT_TRUE(*stopped);
}

} // namespace
} // namespace tessaline::ble
